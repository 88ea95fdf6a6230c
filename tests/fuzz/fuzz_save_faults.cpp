// The save, either way (replaced, or rewritten in place for a file with a
// second name), with the host's file calls failing as the input says: one
// call failing once, every call of one kind failing, or every call from
// one on failing, which is what the disk sees of a door killed there. The
// save is all or nothing: a save reported done left the new text, one
// reported failed the old text, and by the next start (the journals
// settled) the file holds one of the two, whole. A later clean save
// leaves nothing of a failed one behind. Last, the rest of the input as a
// journal left for the file: settling it never breaks the file's names
// apart, and it goes.
#include <fuzzer/FuzzedDataProvider.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "platform/host/dos_services/file_calls.h"
#include "platform/host/dos_services/files.h"
#include "platform/host/dos_services/in_place_save.h"
#include "platform/host/pc/machine.h"
#include "platform/os_services.h"
#include "tests/fuzz/fuzz_machine.h"
#include "tests/support/saved_text.h"

namespace {

namespace fs = std::filesystem;
using host::file_calls::call;

// The scratch place, made once: base/drive is drive D:, base/node the
// current directory, where in-place saves keep their journals.
struct place {
    std::string drive, node;
};

const place& scratch() {
    static place made = [] {
        const char* tmp = std::getenv("TMPDIR");
        std::string templ = std::string(tmp != nullptr ? tmp : "/tmp") + "/ornavel-save-XXXXXX";
        fuzz::require(mkdtemp(templ.data()) != nullptr, "a scratch directory");
        place p{templ + "/drive", templ + "/node"};
        fs::create_directories(p.drive);
        fs::create_directories(p.node);
        fuzz::require(chdir(p.node.c_str()) == 0, "into the node directory");
        setenv("ORNAVEL_DRIVE_D", p.drive.c_str(), 1);
        set_critical_error_handler([](int, int, int, int) { return 3; });
        host::machine_options options;
        options.simulated_time = true;
        options.exit_throws = true;
        host::install_machine(std::make_unique<host::Machine>(options));
        // Kept apart from `made`, which is gone by the time exit handlers run.
        static const std::string to_remove = templ;
        std::atexit([] { fs::remove_all(to_remove); });
        return p;
    }();
    return made;
}

std::vector<std::string> names_in(const std::string& folder) {
    std::vector<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
        names.push_back(entry.path().filename());
    }
    std::sort(names.begin(), names.end());
    return names;
}

enum class fault { none, once, every_of_kind, all_from_then_on };

// The plan the input describes, counting the calls it is asked about.
host::file_calls::fault_plan plan_from(FuzzedDataProvider& input) {
    static const int ERRORS[] = {EIO, ENOSPC, EDQUOT, EFBIG, EROFS, EPERM};
    fault kind = static_cast<fault>(input.ConsumeIntegralInRange(0, 3));
    int at = input.ConsumeIntegralInRange(1, 40);
    call which = static_cast<call>(input.ConsumeIntegralInRange(0, static_cast<int>(call::lock)));
    int error = input.PickValueInArray(ERRORS);
    return [kind, at, which, error, calls = 0](call made) mutable {
        ++calls;
        switch (kind) {
        case fault::once: return calls == at ? error : 0;
        case fault::every_of_kind: return made == which ? error : 0;
        case fault::all_from_then_on: return calls >= at ? EIO : 0;
        case fault::none: break;
        }
        return 0;
    };
}

bool save(const std::string& text) {
    int handle = text_open_write("D:\\DOORS.BBS");
    if (handle < 0) {
        return false;
    }
    bool written = text_write(handle, text.data(), text.size());
    return text_close(handle) && written;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const place& p = scratch();
    FuzzedDataProvider input(data, size);
    const bool in_place = input.ConsumeBool();
    const std::string old_bytes = input.ConsumeRandomLengthString(400);
    const std::string new_text = input.ConsumeRandomLengthString(400);
    const std::string new_bytes = sim::as_saved(new_text);
    host::file_calls::fault_plan plan = plan_from(input);
    const bool journal_looks_whole = input.ConsumeBool();
    const std::string journal_bytes = input.ConsumeRemainingBytesAsString();

    for (const fs::directory_entry& entry : fs::directory_iterator(p.drive)) {
        fs::remove_all(entry.path());
    }
    const std::string target = p.drive + "/DOORS.BBS";
    std::ofstream(target, std::ios::binary) << old_bytes;
    if (in_place) {
        fuzz::require(link(target.c_str(), (p.drive + "/SAME.BBS").c_str()) == 0, "a second name");
    }

    host::file_calls::set_fault_plan(plan);
    const bool saved = save(new_text);
    host::file_calls::set_fault_plan(nullptr);
    const std::string found = sim::file_bytes(target);
    if (saved) {
        fuzz::require(found == new_bytes, "a save reported done left the new text");
    }
    host::settle_unfinished_saves();
    const std::string settled = sim::file_bytes(target);
    fuzz::require(settled == (saved ? new_bytes : old_bytes), "the file holds the text the save reported");
    fuzz::require(names_in(p.node).empty(), "no journal is left once settled");
    if (in_place) {
        fuzz::require(sim::file_bytes(p.drive + "/SAME.BBS") == settled,
                      "the second name shows the same text");
    }

    fuzz::require(save("clean\n"), "a clean save after it succeeds");
    std::vector<std::string> expected = {"DOORS.BBS"};
    if (in_place) {
        expected.push_back("SAME.BBS");
    }
    fuzz::require(names_in(p.drive) == expected, "a clean save leaves nothing of a failed one");

    struct stat file;
    fuzz::require(stat(target.c_str(), &file) == 0, "the file is there");
    char journal_name[96];
    std::snprintf(journal_name, sizeof journal_name, "%s/ornavel-save-%llx-%llx.journal", p.node.c_str(),
                  static_cast<unsigned long long>(file.st_dev), static_cast<unsigned long long>(file.st_ino));
    std::ofstream(journal_name, std::ios::binary)
        << (journal_looks_whole ? "ORNAVEL SAVE JOURNAL 1\n" : "") << journal_bytes;
    host::settle_unfinished_saves();
    fuzz::require(names_in(p.node).empty(), "a journal goes once settled");
    if (in_place) {
        fuzz::require(sim::file_bytes(p.drive + "/SAME.BBS") == sim::file_bytes(target),
                      "the two names still show one file");
    }
    return 0;
}
