// The registry kept in text files in the Windows registry editor's format,
// one file per root, for systems that have no registry of their own:
//
//   Windows Registry Editor Version 5.00
//
//   [HKEY_LOCAL_MACHINE\Software\Brenmoor\Quellon]
//   "Lang"=dword:00000003
//   "DbPath"="/srv/quellon"
//   "Raw"=hex:01,02,03
//   "Lines"=hex(7):61,00,00,00,00,00
//
// Reading also accepts "REGEDIT4", ';' comments, hex data continued on the next
// line after a trailing backslash, the escapes \\ and \" inside texts, the
// default value written as @, and the deletions [-key] and "name"=-. Files
// are written in UTF-8 (the registry editor itself writes UTF-16; a file with
// a UTF-16 byte-order mark is read as well).
//
// Where the files are (see docs/registry.md):
//   $CORVANE_REGISTRY_DIR/<ROOT>.reg for every root, when that variable is set;
//   otherwise HKEY_CURRENT_USER in $XDG_CONFIG_HOME/corvane/registry/ (default
//   ~/.config/corvane/registry/) and every other root in /etc/corvane/registry/.
#pragma once

#include <array>
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/registry/registry_memory.h"

namespace corvane::platform {

// Adds the keys and values of a .reg text to `into` (keys of any root).
// Throws RegistryError for a text without the editor's header or with a line
// that cannot be read.
void LoadRegText(std::string_view text, InMemoryRegistry& into);

// The .reg text of one root's keys.
std::string SaveRegText(const InMemoryRegistry& from, RegRoot root);

// Edits of a .reg text (one that LoadRegText reads) that keep everything
// else in it as it is: comments, other keys and roots, their order, the line
// ends. The value's line is replaced in the key's last section (keeping the
// name as the file spells it) or added after that section's last value; a
// key that has no section, or one removed further down ([-key] of it or of a
// parent), gets a new section at the end. A text without a header gets one.
std::string SetValueInRegText(std::string_view text, RegRoot root, std::string_view key, std::string_view name,
                              const RegValue& value);
// Adds an empty section for the key at the end.
std::string AddKeyToRegText(std::string_view text, RegRoot root, std::string_view key);

class FileRegistry : public Registry {
public:
    // One file per root; an empty path leaves that root empty and read-only.
    explicit FileRegistry(std::array<std::filesystem::path, kRegRootCount> files);

    // The file locations described above, from the environment.
    static std::array<std::filesystem::path, kRegRootCount> DefaultFiles();

    bool KeyExists(RegRoot root, std::string_view key) override;
    bool CreateKey(RegRoot root, std::string_view key) override;
    std::optional<RegValue> ReadValue(RegRoot root, std::string_view key,
                                      std::string_view name) override;
    void WriteValue(RegRoot root, std::string_view key, std::string_view name,
                    const RegValue& value) override;

private:
    // Reads the root's file again when it changed since it was last read; a
    // missing file counts as an empty root, and so does one that cannot be
    // read, which is then never written over.
    void Refresh(RegRoot root);
    // Writes the root's text to its file; false when it cannot be written.
    bool Save(RegRoot root);

    std::array<std::filesystem::path, kRegRootCount> files_;
    std::array<std::filesystem::file_time_type, kRegRootCount> loadedTime_{};
    std::array<bool, kRegRootCount> loaded_{};
    std::array<bool, kRegRootCount> unreadable_{};
    // Each root's file as read (UTF-8), edited by the writes: what the file
    // holds besides this root's keys stays.
    std::array<std::string, kRegRootCount> text_;
    InMemoryRegistry contents_;
};

}  // namespace corvane::platform
