#include "tests/dos/emulator_run.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "tests/dos/boot/file_store.h"

namespace dos {

namespace fs = std::filesystem;
using std::chrono::milliseconds;

namespace {

// Bochs is told the disk's geometry, and wants the image to hold all of
// it: one cylinder of 16 heads and 63 sectors, more than the layout needs.
constexpr int HEADS = 16, SECTORS_PER_TRACK = 63, IMAGE_SECTORS = HEADS * SECTORS_PER_TRACK;
static_assert(DISK_SECTORS <= IMAGE_SECTORS, "the boot disk's layout must fit the image");

constexpr char BOCHS_BIOS[] = "/usr/share/bochs/BIOS-bochs-latest";
constexpr char BOCHS_VGA_BIOS[] = "/usr/share/bochs/VGABIOS-lgpl-latest";

const char* program_of(Machine machine) {
    return machine == Machine::qemu ? "qemu-system-i386" : "bochs";
}

// "WC30/DISP/DOORS.BBS" as the store names it: "WC30\DISP\DOORS.BBS".
std::string store_name(const std::string& name) {
    std::string converted;
    for (char c : name)
        converted += c == '/' ? '\\' : static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return converted;
}

void put_name(char (&to)[file_store::NAME_SIZE], const std::string& name) {
    if (name.size() >= file_store::NAME_SIZE)
        throw std::runtime_error("too long for the file store: " + name);
    std::memcpy(to, name.c_str(), name.size() + 1);
}

file_store::entry& put_entry(file_store::header& h, int index, const std::string& name, std::uint16_t kind,
                             std::uint16_t offset, std::uint16_t size) {
    if (index >= file_store::ENTRIES)
        throw std::runtime_error("the boot disk's file store cannot hold " + name);
    file_store::entry& e = h.entries[index];
    put_name(e.name, name);
    e.kind = kind;
    e.offset = offset;
    e.size = size;
    e.capacity = size;
    return e;
}

}  // namespace

const char* machine_name(Machine machine) {
    return machine == Machine::qemu ? "QEMU" : "Bochs";
}

std::string missing_part_of(Machine machine) {
    if (find_program(program_of(machine)).empty())
        return std::string(program_of(machine)) + " is not installed";
    if (machine == Machine::bochs)
        for (const char* image : {BOCHS_BIOS, BOCHS_VGA_BIOS})
            if (!fs::exists(image)) return std::string(image) + " is not installed";
    return "";
}

EmulatorRun::EmulatorRun(Machine machine) : machine_(machine) {
    char pattern[] = "/tmp/ornavel-emulator-XXXXXX";
    if (mkdtemp(pattern) == nullptr) throw std::runtime_error("cannot make a folder for the emulator");
    dir_ = pattern;
}

EmulatorRun::~EmulatorRun() {
    stop();
    if (listener_ >= 0) close(listener_);
    // ORNAVEL_DOS_KEEP=1 leaves the folder (disk image, configuration, log) for a look.
    if (std::getenv("ORNAVEL_DOS_KEEP") == nullptr) {
        std::error_code ignored;
        fs::remove_all(dir_, ignored);
    }
}

void EmulatorRun::write_file(const std::string& name, std::string_view contents) {
    files_.emplace_back(store_name(name), std::string(contents));
}

void EmulatorRun::fail_on_open(const std::string& name, std::uint16_t allowed) {
    failing_name_ = store_name(name);
    failing_allowed_ = allowed;
}

void EmulatorRun::hold_open(const std::string& name, std::uint8_t open_mode) {
    held_[store_name(name)] = open_mode;
}

void EmulatorRun::type_ctrl_c_on_open(const std::string& name) {
    ctrl_c_name_ = store_name(name);
}

// The header with an entry for every folder on the way to each file, then
// the files' data one after the other.
std::string EmulatorRun::store_image() const {
    std::string image(STORE_SIZE, '\0');
    file_store::header h = {};
    std::memcpy(h.magic, file_store::MAGIC, sizeof h.magic);
    h.at_exit = hang_up_at_exit_ ? file_store::HANG_UP_AT_ONCE : file_store::DRAIN_LINE;
    put_name(h.failing_name, failing_name_);
    h.failing_allowed = failing_allowed_;
    put_name(h.ctrl_c_at_open, ctrl_c_name_);
    std::size_t offset = file_store::DATA_START;
    int index = 0;
    std::size_t holds_placed = 0;
    std::vector<std::string> folders;
    for (const auto& [name, contents] : files_) {
        for (std::size_t slash = name.find('\\'); slash != std::string::npos;
             slash = name.find('\\', slash + 1)) {
            std::string folder = name.substr(0, slash);
            if (std::find(folders.begin(), folders.end(), folder) != folders.end()) continue;
            folders.push_back(folder);
            put_entry(h, index++, folder, file_store::DIRECTORY, static_cast<std::uint16_t>(offset), 0);
        }
        if (offset + contents.size() > STORE_SIZE)
            throw std::runtime_error("the boot disk's file store is full");
        file_store::entry& file = put_entry(h, index++, name, file_store::FILE,
                                            static_cast<std::uint16_t>(offset),
                                            static_cast<std::uint16_t>(contents.size()));
        if (auto hold = held_.find(name); hold != held_.end()) {
            file.held = 1;
            file.holder_mode = hold->second;
            ++holds_placed;
        }
        image.replace(offset, contents.size(), contents);
        offset += contents.size();
    }
    if (holds_placed != held_.size())
        throw std::runtime_error("another program cannot hold a file the run does not have");
    h.free_offset = static_cast<std::uint16_t>(offset);
    image.replace(0, sizeof h, reinterpret_cast<const char*>(&h), sizeof h);
    return image;
}

std::vector<std::string> EmulatorRun::command(int port) const {
    const std::string disk = dir_ + "/disk.img";
    if (machine_ == Machine::qemu)
        return {"qemu-system-i386",
                "-display",
                "none",
                "-no-reboot",
                "-m",
                "4",
                "-nic",
                "none",
                "-monitor",
                "none",
                "-parallel",
                "none",
                "-drive",
                "file=" + disk + ",format=raw,if=ide",
                "-chardev",
                "socket,id=com1,host=127.0.0.1,port=" + std::to_string(port) + ",nodelay=on",
                "-serial",
                "chardev:com1",
                "-debugcon",
                "file:" + dir_ + "/console.txt",
                "-device",
                "isa-debug-exit"};
    // Debian's Bochs has its debugger built in: "c" lets it run. Its clock
    // follows the real one, so that the program's timeouts mean what they
    // say, and it runs about as fast as a 486 of a BBS (Bochs's default is
    // a tenth of that, slower than the UART's last two characters leave).
    std::ofstream(dir_ + "/bochs.rc") << "c\n";
    std::ofstream(dir_ + "/bochsrc")
        << "megs: 16\ncpu: ips=50000000\n"
        << "romimage: file=" << BOCHS_BIOS << "\n"
        << "vgaromimage: file=" << BOCHS_VGA_BIOS << "\n"
        << "ata0-master: type=disk, path=" << disk << ", mode=flat, cylinders=1, heads=" << HEADS
        << ", spt=" << SECTORS_PER_TRACK << "\n"
        << "boot: disk\n"
        << "com1: enabled=1, mode=socket-client, dev=127.0.0.1:" << port << "\n"
        << "sound: driver=dummy\n"
        << "display_library: term\n"
        << "port_e9_hack: enabled=1\n"
        << "clock: sync=realtime, time0=local\n"
        << "mouse: enabled=0\n"
        << "log: " << dir_ << "/bochs.log\n"
        << "panic: action=fatal\nerror: action=report\ninfo: action=ignore\ndebug: action=ignore\n";
    return {"bochs", "-q", "-f", dir_ + "/bochsrc", "-rc", dir_ + "/bochs.rc"};
}

void EmulatorRun::start(const std::string& exe_name) {
    const std::string build = dos_build_dir();
    std::string image(IMAGE_SECTORS * DISK_SECTOR_SIZE, '\0');
    auto place = [&image](int lba, const std::string& bytes, std::size_t room) {
        if (bytes.empty() || bytes.size() > room)
            throw std::runtime_error("a part of the boot disk is missing or too big");
        image.replace(static_cast<std::size_t>(lba) * DISK_SECTOR_SIZE, bytes.size(), bytes);
    };
    place(0, read_whole_file(build + "/BOOTSECT.BIN"), DISK_SECTOR_SIZE);
    place(KERNEL_LBA, read_whole_file(build + "/KERNEL.BIN"), STORE_OFFSET);
    place(STORE_LBA, store_image(), STORE_SIZE);
    place(PROGRAM_LBA, read_whole_file(build + "/" + exe_name), PROGRAM_SECTORS * DISK_SECTOR_SIZE);
    std::ofstream(dir_ + "/disk.img", std::ios::binary) << image;

    int port = 0;
    listener_ = listen_on_loopback(port);
    std::vector<std::string> arguments = command(port);
    const std::string output = dir_ + "/output.txt";
    pid_ = fork();
    if (pid_ < 0) throw std::runtime_error("cannot start the emulator");
    if (pid_ == 0) {
        // Should the test itself be killed, its emulator goes with it. A
        // session of its own keeps Bochs's text display off the terminal
        // the tests were started from.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        setsid();
        int log = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int nothing = open("/dev/null", O_RDWR);
        // Bochs writes its debug console port on its output, QEMU to a file.
        int console = machine_ == Machine::bochs
                          ? open((dir_ + "/console.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644)
                          : nothing;
        dup2(nothing, 0);
        dup2(console, 1);
        dup2(log, 2);
        setenv("TERM", "vt100", 1);  // Bochs's text display needs a terminal type
        std::vector<char*> argv;
        for (std::string& argument : arguments)
            argv.push_back(argument.data());
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        _exit(127);
    }
}

Caller EmulatorRun::accept_caller(milliseconds limit) {
    return accept_caller_on(listener_, limit);
}

bool EmulatorRun::wait_for_exit(milliseconds limit) {
    return wait_for_child(pid_, limit);
}

void EmulatorRun::stop() {
    end_child(pid_);
}

std::string EmulatorRun::read_store() const {
    std::string image = read_whole_file(dir_ + "/disk.img");
    if (image.size() < (STORE_LBA + STORE_SECTORS) * DISK_SECTOR_SIZE) return "";
    return image.substr(STORE_LBA * DISK_SECTOR_SIZE, STORE_SIZE);
}

static bool read_header(const std::string& store, file_store::header& h) {
    if (store.size() < sizeof h) return false;
    std::memcpy(&h, store.data(), sizeof h);
    return std::memcmp(h.magic, file_store::MAGIC, sizeof h.magic) == 0;
}

std::optional<int> EmulatorRun::exit_status() const {
    file_store::header h;
    if (!read_header(read_store(), h) || !h.ended) return std::nullopt;
    return h.exit_status;
}

bool EmulatorRun::crashed() const {
    file_store::header h;
    return read_header(read_store(), h) && h.crashed;
}

std::optional<bool> EmulatorRun::break_on_at_end() const {
    file_store::header h;
    if (!read_header(read_store(), h) || !h.ended) return std::nullopt;
    return h.break_at_end != 0;
}

int EmulatorRun::unserved_calls() const {
    file_store::header h;
    return read_header(read_store(), h) ? h.unserved_calls : -1;
}

std::optional<std::string> EmulatorRun::read_file(const std::string& name) const {
    std::string store = read_store();
    file_store::header h;
    if (!read_header(store, h)) return std::nullopt;
    const std::string wanted = store_name(name);
    for (const file_store::entry& e : h.entries)
        if (e.kind == file_store::FILE && wanted == e.name && e.offset + e.size <= store.size())
            return store.substr(e.offset, e.size);
    return std::nullopt;
}

std::string EmulatorRun::local_screen() const {
    return read_whole_file(dir_ + "/console.txt");
}

std::string EmulatorRun::log() const {
    std::string log = "--- local screen\n" + local_screen() + "\n--- " + machine_name(machine_) + "\n" +
                      read_whole_file(dir_ + "/output.txt");
    if (machine_ == Machine::bochs) log += read_whole_file(dir_ + "/bochs.log");
    return log;
}

}  // namespace dos
