/*
 * Turns a DOS file name into a host path in two stages: the text is taken apart and checked
 * without touching the disk, then resolve_dos_name() walks down from the starting directory one
 * component at a time. Each step asks find_entry() for the real spelling of the component and
 * builds on the path found so far. The last component is treated apart, since it may be a file yet
 * to be created. Nothing is kept between calls, so a change in the environment or on disk counts
 * at the next one.
 */
#include "platform/host/dos_names.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <vector>

namespace host {

namespace {

constexpr int drive_c = 2;

char upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

bool same_ignoring_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (upper(a[i]) != upper(b[i])) {
            return false;
        }
    }
    return true;
}

bool is_device_name(std::string_view component) {
    // Only the part before the first dot counts: "NUL.TXT" is the device NUL, "CONFIG" is an
    // ordinary name.
    std::string_view base = component.substr(0, component.find('.'));
    static constexpr const char* devices[] = {
        "CON", "NUL", "AUX", "PRN", "CLOCK$", "COM1", "COM2", "COM3", "COM4", "LPT1", "LPT2", "LPT3",
    };
    for (const char* device : devices) {
        if (same_ignoring_case(base, device)) {
            return true;
        }
    }
    return false;
}

// What DOS itself refuses in a file name, wildcards included.
bool is_valid_component(std::string_view component) {
    if (component.empty()) {
        return false;
    }
    for (char c : component) {
        // The cast keeps bytes from 128 up from counting as negative and so below 32. The drive's
        // colon is already cut off here, so a second one, as in "C:A:B", is refused.
        if (static_cast<unsigned char>(c) < 32 || std::strchr("*?\"<>|+=;,[]:", c) != nullptr) {
            return false;
        }
    }
    if (component.find_first_not_of('.') == std::string_view::npos) {
        return component == "." || component == "..";
    }
    return !is_device_name(component);
}

// Empty parts are kept so that is_valid_component() can refuse them: "A//B" gives "A", "" and "B".
// Even an empty path gives one empty part, so the result always has a last element. The views
// point into the caller's string.
std::vector<std::string_view> split_components(std::string_view path) {
    std::vector<std::string_view> components;
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = path.find_first_of("\\/", start);
        if (end == std::string_view::npos) {
            end = path.size();
        }
        components.push_back(path.substr(start, end - start));
        start = end + 1;
    }
    return components;
}

// The entry of `directory` that DOS would take for `component`; empty when
// there is none.
std::string find_entry(const std::string& directory, std::string_view component) {
    DIR* dir = opendir(directory.c_str());
    if (dir == nullptr) {
        return {};
    }
    std::string best;
    while (const dirent* entry = readdir(dir)) {
        std::string_view name = entry->d_name;
        if (name == component) {
            best = name;
            break;
        }
        // Keeping the smallest makes the choice independent of the order readdir() gives: for
        // "door.sav", "DOOR.SAV" beats "Door.sav".
        if (same_ignoring_case(name, component) && (best.empty() || name < best)) {
            best = name;
        }
    }
    closedir(dir);
    return best;
}

bool is_directory(const std::string& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// The host directory standing for `drive`, or empty when it is not mapped.
std::string drive_root(int drive) {
    char variable[] = "ORNAVEL_DRIVE_?";
    // sizeof counts the closing NUL, so size - 2 is the question mark; drive 3 gives
    // ORNAVEL_DRIVE_D.
    variable[sizeof variable - 2] = static_cast<char>('A' + drive);
    const char* value = std::getenv(variable);
    if (value != nullptr && *value != '\0') {
        return value;
    }
    return drive == drive_c ? "." : "";
}

}  // namespace

dos_path resolve_dos_name(std::string_view dos_name) {
    dos_path result{dos_name_status::not_a_file, drive_c, {}};
    std::string_view rest = dos_name;
    bool drive_given = rest.size() >= 2 && rest[1] == ':';
    if (drive_given) {
        char letter = upper(rest[0]);
        if (letter < 'A' || letter > 'Z') {
            return result;
        }
        result.drive = letter - 'A';
        rest.remove_prefix(2);
    }
    bool rooted = !rest.empty() && (rest[0] == '\\' || rest[0] == '/');
    if (rooted) {
        rest.remove_prefix(1);
    }

    std::vector<std::string_view> components = split_components(rest);
    for (std::string_view component : components) {
        if (!is_valid_component(component)) {
            return result;
        }
    }
    if (components.back() == "." || components.back() == "..") {
        return result;
    }

    // The door is started in its node directory: a bare name such as
    // door.sav is found there, wherever drive C: is mapped.
    std::string root = drive_given || rooted ? drive_root(result.drive) : ".";
    if (root.empty() || !is_directory(root)) {
        result.status = dos_name_status::no_such_drive;
        return result;
    }

    // Each level found so far, so that ".." can step back without ever
    // leaving the root.
    std::vector<std::string> levels{root};
    for (std::size_t i = 0; i + 1 < components.size(); ++i) {
        std::string_view component = components[i];
        if (component == ".") {
            continue;
        }
        // For "C:\A\..\..\X" the first ".." drops A, the second finds only the root left and
        // changes nothing, and X is looked up in the root.
        if (component == "..") {
            if (levels.size() > 1) {
                levels.pop_back();
            }
            continue;
        }
        std::string entry = find_entry(levels.back(), component);
        std::string next = levels.back() + "/" + entry;
        if (entry.empty() || !is_directory(next)) {
            result.status = dos_name_status::not_found;
            return result;
        }
        levels.push_back(next);
    }

    std::string entry = find_entry(levels.back(), components.back());
    // An entry of any kind counts as found, a directory included; the open calls in dos_files.cpp
    // check for a regular file themselves.
    result.status = entry.empty() ? dos_name_status::new_file : dos_name_status::found;
    result.host_path = levels.back() + "/" + (entry.empty() ? std::string(components.back()) : entry);
    return result;
}

}  // namespace host
