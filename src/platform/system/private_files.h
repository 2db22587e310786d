// Files that no other local user can plant or change: a folder only its owner
// can enter, and files created there exclusively.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::platform {

// A new folder that only the current user can enter, for the length of a
// run. While the object lives the folder stays open and marked as in use
// (POSIX: an flock() on it; Windows: a handle that lets nobody delete or
// rename it), so that RemoveLeftoverFolders of another run leaves it alone.
class PrivateFolder {
public:
    // Makes the folder `prefix` + a unique suffix inside `parent`. Null, with
    // the reason in `error`, when it cannot be made.
    static std::unique_ptr<PrivateFolder> Create(const std::string& parent, const std::string& prefix,
                                                 std::string* error = nullptr);
    // Deletes the files made by WriteNewFile, then the folder; what cannot be
    // deleted stays, silently. After KeepOnDisk(), nothing is deleted: the
    // folder only stops being in use (the next start's RemoveLeftoverFolders
    // removes it).
    ~PrivateFolder();
    PrivateFolder(const PrivateFolder&) = delete;
    PrivateFolder& operator=(const PrivateFolder&) = delete;

    // The folder, with a trailing separator.
    const std::string& Path() const { return path_; }

    // The path through which another part of the program (the library
    // loader) opens the file `name` of this folder, so that it reaches this
    // very folder whatever has become of its name in the parent since: on
    // Linux /proc/self/fd/N/name through the folder's open descriptor;
    // elsewhere Path() + name (on Windows nobody can rename or replace the
    // folder while it is held).
    std::string LoadPath(const std::string& name) const;

    // Creates the file `name` in the folder, exclusively (an existing file or
    // link of that name fails), readable and writable by the owner only, and
    // writes `bytes` to it. False, with the reason in `error`, on any failure;
    // nothing of a half-written file stays.
    bool WriteNewFile(const std::string& name, std::span<const std::uint8_t> bytes, std::string* error = nullptr);

    // The folder and its files outlive this object (another program still
    // needs them).
    void KeepOnDisk() { keepOnDisk_ = true; }

private:
    struct Handle;
    PrivateFolder(std::string path, std::unique_ptr<Handle> handle);

    std::string path_;
    std::unique_ptr<Handle> handle_;
    std::vector<std::string> files_;
    bool keepOnDisk_ = false;
};

// Removes the folders named `prefix` + a suffix inside `parent` that a
// PrivateFolder of an earlier run left behind when that run was ended without
// its shut-down (killed, or a crash): only the current user's own folders,
// only when no running program holds them, and only when they hold nothing
// but files (a link inside is removed, never followed). A link named like
// such a folder is left alone. Returns how many folders were removed.
int RemoveLeftoverFolders(const std::string& parent, const std::string& prefix);

// Creates `path`, which must not exist yet (not even as a symbolic link), and
// writes `bytes` to it. False, with the reason in `error`, on any failure.
bool WriteNewFile(const std::string& path, std::span<const std::uint8_t> bytes, std::string* error = nullptr);

// Why others could replace what is made inside `folder`: it belongs to
// another user (not the system's administrator), or others can write in it
// and it lacks the sticky bit, so that they can rename and replace its
// entries. Nothing when only the user can (always on Windows, whose folders
// are guarded by their access lists).
std::optional<std::string> FolderOpenToOthers(const std::string& folder);

// Makes the folder `path` with its missing parents, each new one readable
// and writable by its owner only whatever the umask; the folder itself, when
// it is the user's own, is made owner-only too (an older program may have
// made it open to others). Parents that exist are left as they are. True
// when the folder is there. (On Windows the folders take the rights of the
// user's profile they are made in.)
bool CreatePrivateFolders(const std::string& path);

// Replaces the contents of `path` at once: writes `bytes` to a new file of
// its own in the same folder (created exclusively, never through a link,
// with the rights `mode`, by default readable and writable by the owner
// only, whatever the umask) and renames that into place. A link at `path` is
// replaced, not followed. On failure `path` stays as it was and nothing is
// left behind. (`mode` means nothing on Windows, where the file takes the
// folder's rights.)
bool ReplaceFileContents(const std::string& path, std::span<const std::uint8_t> bytes, std::string* error = nullptr,
                         unsigned mode = 0600);

// Opens the file `path` to write at its end (or, with `truncate`, from its
// start), creating it readable and writable by its owner only whatever the
// umask; a file left open to others by an older program is made so too. A
// link at `path` is never followed: the open fails. Null when it cannot be
// opened. (Windows: the file takes the folder's rights.)
std::FILE* OpenPrivateFile(const std::string& path, bool truncate);

// Appends `bytes` to the file `path` with a single write at its end (POSIX:
// O_APPEND; Windows: a handle that may only append), so that lines appended
// by other processes at the same time never cut into them. The file is
// created readable and writable by its owner only, as OpenPrivateFile makes
// it; a link at `path` is never followed. False, with the reason in
// `error`, when not all of it was written.
bool AppendToPrivateFile(const std::string& path, std::string_view bytes, std::string* error = nullptr);

bool FileExists(const std::string& path);
// Deletes a file; false when it cannot be deleted (for example while loaded).
bool DeleteFileAt(const std::string& path);
// Deletes an empty folder.
bool DeleteFolder(const std::string& path);

// The path separator of the platform.
char PathSeparator();

}  // namespace corvane::platform
