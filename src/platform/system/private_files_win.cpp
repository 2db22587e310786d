/*
 * Makes folders under an owner-only access list, holds them while in use, clears away those left
 * behind, and creates, replaces and appends to files. An open handle tells a folder in use from a
 * leftover: PrivateFolder keeps one that shares no deletion, so RemoveLeftover fails when it asks
 * for the right to delete. Leftovers are found by name, then checked for kind and owner through a
 * handle, and only then emptied. Both the member WriteNewFile and ReplaceFileContents rest on the
 * free WriteNewFile, which refuses a name that exists.
 */
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#include <aclapi.h>
#include <sddl.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <vector>

#include "platform/system/private_files.h"
#include "platform/system/win_text.h"

namespace corvane::platform {
namespace {

std::string Reason(const std::string& path) { return path + ": error " + std::to_string(::GetLastError()); }

// Owner (and the system) full access, nothing inherited, nobody else.
constexpr wchar_t kOwnerOnly[] = L"D:P(A;OICI;FA;;;OW)(A;OICI;FA;;;SY)";

// Owns the descriptor built from kOwnerOnly and the attributes that point to it, so it must
// outlive the call that uses Get(). Two copies would free one descriptor twice.
class OwnerOnly {
public:
    OwnerOnly() {
        ::ConvertStringSecurityDescriptorToSecurityDescriptorW(kOwnerOnly, SDDL_REVISION_1, &descriptor_, nullptr);
        attributes_ = {sizeof(SECURITY_ATTRIBUTES), descriptor_, FALSE};
    }
    ~OwnerOnly() { ::LocalFree(descriptor_); }
    OwnerOnly(const OwnerOnly&) = delete;
    OwnerOnly& operator=(const OwnerOnly&) = delete;
    SECURITY_ATTRIBUTES* Get() { return descriptor_ != nullptr ? &attributes_ : nullptr; }

private:
    PSECURITY_DESCRIPTOR descriptor_ = nullptr;
    SECURITY_ATTRIBUTES attributes_{};
};

// Opens a folder without following a link in its place. `shareDelete`
// false: nobody can delete or rename it while the handle is open.
HANDLE OpenFolder(const std::wstring& path, DWORD access, bool shareDelete) {
    // Backup semantics are what lets CreateFileW open a folder at all; the reparse flag opens a
    // link itself, which RemoveLeftover then rejects by its attributes.
    return ::CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | (shareDelete ? FILE_SHARE_DELETE : 0),
                         nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
}

// The owners a folder made by this user has: the user, or the token's
// default owner (the Administrators group for an elevated administrator).
std::vector<std::vector<BYTE>> OwnSids() {
    std::vector<std::vector<BYTE>> sids;
    HANDLE token = nullptr;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token)) return sids;
    for (const TOKEN_INFORMATION_CLASS kind : {TokenUser, TokenOwner}) {
        // The first call has no buffer and only tells the size needed; the second fills the
        // buffer. A kind that cannot be read is left out.
        DWORD size = 0;
        ::GetTokenInformation(token, kind, nullptr, 0, &size);
        std::vector<BYTE> buffer(size);
        if (size == 0 || !::GetTokenInformation(token, kind, buffer.data(), size, &size)) continue;
        const PSID sid = kind == TokenUser ? reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid
                                           : reinterpret_cast<TOKEN_OWNER*>(buffer.data())->Owner;
        // The SID lies inside `buffer`, which goes at the end of this round, so its bytes are
        // copied out.
        sids.emplace_back(static_cast<BYTE*>(sid), static_cast<BYTE*>(sid) + ::GetLengthSid(sid));
    }
    ::CloseHandle(token);
    return sids;
}

// An empty `sids`, as OwnSids returns when the token cannot be opened, matches nothing, so no
// folder is then removed.
bool OwnedBy(HANDLE folder, const std::vector<std::vector<BYTE>>& sids) {
    PSID owner = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (::GetSecurityInfo(folder, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr, nullptr,
                          &descriptor) != ERROR_SUCCESS) {
        return false;
    }
    bool same = false;
    for (const std::vector<BYTE>& sid : sids) {
        same = same || (owner != nullptr && ::EqualSid(owner, const_cast<BYTE*>(sid.data())));
    }
    ::LocalFree(descriptor);
    return same;
}

// Accepts the prefix, in either case, plus 1 to 16 ASCII letters or digits. With the prefix
// "run-", "RUN-482913" passes, while "run-" and "run-1.tmp" do not. Create's suffix has at most 9
// digits, so it fits.
bool LeftoverName(const std::wstring& name, const std::wstring& prefix) {
    if (name.size() <= prefix.size() || name.size() > prefix.size() + 16) return false;
    if (::CompareStringOrdinal(name.c_str(), static_cast<int>(prefix.size()), prefix.c_str(),
                               static_cast<int>(prefix.size()), TRUE) != CSTR_EQUAL) {
        return false;
    }
    return std::all_of(name.begin() + static_cast<std::ptrdiff_t>(prefix.size()), name.end(), [](wchar_t c) {
        return (c >= L'0' && c <= L'9') || (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z');
    });
}

bool RemoveLeftover(const std::wstring& folder, const std::vector<std::vector<BYTE>>& owners) {
    // Taking the right to delete fails while a running program holds the
    // folder (its handle shares no deletion).
    HANDLE handle = OpenFolder(folder, DELETE | READ_CONTROL | FILE_LIST_DIRECTORY, true);
    if (handle == INVALID_HANDLE_VALUE) return false;
    BY_HANDLE_FILE_INFORMATION info{};
    // Checked again on the opened folder itself, since its name may have passed to something else
    // after the listing.
    const bool leftover = ::GetFileInformationByHandle(handle, &info) &&
                          (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0 &&
                          (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 && OwnedBy(handle, owners);
    // Listing the folder needs the handle with the right to delete gone.
    ::CloseHandle(handle);
    if (!leftover) return false;
    bool onlyFiles = true;
    WIN32_FIND_DATAW found{};
    HANDLE search = ::FindFirstFileW((folder + L"\\*").c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            const std::wstring child = found.cFileName;
            if (child == L"." || child == L"..") continue;
            const bool link = (found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
            if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 && !link) {
                // A real subfolder is not entered; it keeps the whole folder in place, though
                // files beside it are still deleted.
                onlyFiles = false;
            } else if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
                ::RemoveDirectoryW((folder + L"\\" + child).c_str());  // a directory link itself
            } else {
                ::DeleteFileW((folder + L"\\" + child).c_str());  // a file link itself, never its target
            }
        } while (::FindNextFileW(search, &found));
        ::FindClose(search);
    }
    // RemoveDirectoryW removes only an empty folder, so a child that could not be deleted also
    // makes this false.
    return onlyFiles && ::RemoveDirectoryW(folder.c_str()) != 0;
}

}  // namespace

struct PrivateFolder::Handle {
    HANDLE folder = INVALID_HANDLE_VALUE;
    ~Handle() {
        if (folder != INVALID_HANDLE_VALUE) ::CloseHandle(folder);
    }
};

PrivateFolder::PrivateFolder(std::string path, std::unique_ptr<Handle> handle)
    : path_(std::move(path)), handle_(std::move(handle)) {}

// Tries up to 100 random suffixes below 1000000000. A name already taken, or a new folder that
// cannot be held, leads to another try; any other failure to make the folder ends it at once.
std::unique_ptr<PrivateFolder> PrivateFolder::Create(const std::string& parent, const std::string& prefix,
                                                     std::string* error) {
    std::string base = parent;
    if (!base.empty() && base.back() != '\\' && base.back() != '/') base.push_back('\\');
    OwnerOnly security;
    if (security.Get() == nullptr) {
        if (error) *error = Reason(base);
        return nullptr;
    }
    std::random_device random;
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string path = base + prefix + std::to_string(random() % 1000000000u);
        const std::wstring wide = Utf8ToWide(path);
        if (!::CreateDirectoryW(wide.c_str(), security.Get())) {
            if (::GetLastError() == ERROR_ALREADY_EXISTS) continue;
            if (error) *error = Reason(base);
            return nullptr;
        }
        auto handle = std::make_unique<Handle>();
        // Sharing no deletion is what marks the folder as in use; until this open succeeds, a
        // clean-up may still remove it.
        handle->folder = OpenFolder(wide, FILE_LIST_DIRECTORY | FILE_TRAVERSE, false);
        if (handle->folder == INVALID_HANDLE_VALUE) continue;  // removed by another run's clean-up meanwhile
        return std::unique_ptr<PrivateFolder>(new PrivateFolder(path + '\\', std::move(handle)));
    }
    if (error) *error = base + ": no unused folder name";
    return nullptr;
}

// The order matters: the files go first, then the handle, because it forbids deleting the folder,
// then the folder. After KeepOnDisk() the early return leaves closing the handle to the destructor
// of handle_.
PrivateFolder::~PrivateFolder() {
    if (keepOnDisk_) return;
    for (const std::string& name : files_) ::DeleteFileW(Utf8ToWide(path_ + name).c_str());
    ::CloseHandle(handle_->folder);
    // Keeps ~Handle from closing the same handle a second time.
    handle_->folder = INVALID_HANDLE_VALUE;
    ::RemoveDirectoryW(Utf8ToWide(path_).c_str());
}

std::string PrivateFolder::LoadPath(const std::string& name) const { return path_ + name; }

bool PrivateFolder::WriteNewFile(const std::string& name, std::span<const std::uint8_t> bytes, std::string* error) {
    // The qualifier picks the free function, which this member's name would otherwise hide. The
    // name is recorded only on success, so the destructor does not delete a file this object
    // failed to create.
    if (!platform::WriteNewFile(path_ + name, bytes, error)) return false;
    files_.push_back(name);
    return true;
}

int RemoveLeftoverFolders(const std::string& parent, const std::string& prefix) {
    std::wstring base = Utf8ToWide(parent);
    while (!base.empty() && (base.back() == L'\\' || base.back() == L'/')) base.pop_back();
    const std::wstring widePrefix = Utf8ToWide(prefix);
    const std::vector<std::vector<BYTE>> owners = OwnSids();
    std::vector<std::wstring> candidates;
    WIN32_FIND_DATAW found{};
    HANDLE search = ::FindFirstFileW((base + L"\\" + widePrefix + L"*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return 0;
    do {
        if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
            (found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0 && LeftoverName(found.cFileName, widePrefix)) {
            candidates.push_back(base + L"\\" + found.cFileName);
        }
    } while (::FindNextFileW(search, &found));
    ::FindClose(search);
    int removed = 0;
    for (const std::wstring& folder : candidates) removed += RemoveLeftover(folder, owners) ? 1 : 0;
    return removed;
}

bool WriteNewFile(const std::string& path, std::span<const std::uint8_t> bytes, std::string* error) {
    // Its rights come from the folder's (owner-only in a private folder).
    HANDLE file = ::CreateFileW(Utf8ToWide(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        if (error) *error = Reason(path);
        return false;
    }
    std::size_t done = 0;
    bool ok = true;
    while (ok && done < bytes.size()) {
        DWORD written = 0;
        // At most 1 MiB per call, which fits a DWORD: 2.5 MiB goes out as 1, 1 and 0.5 MiB when
        // each write is whole. A write that moves nothing ends the loop as a failure.
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1u << 20));
        ok = ::WriteFile(file, bytes.data() + done, chunk, &written, nullptr) && written > 0;
        done += written;
    }
    // CloseHandle stands first so that the file is closed even after a failed write; an open
    // handle that shares nothing would block the deletion below.
    ok = ::CloseHandle(file) && ok;
    if (!ok) {
        if (error) *error = Reason(path);
        ::DeleteFileW(Utf8ToWide(path).c_str());
    }
    return ok;
}

std::optional<std::string> FolderOpenToOthers(const std::string&) { return std::nullopt; }

bool CreatePrivateFolders(const std::string& path) {
    std::error_code ec;
    const std::filesystem::path folder(Utf8ToWide(path));
    // create_directories returns false for a folder that is already there, so its result is passed
    // over and is_directory decides.
    std::filesystem::create_directories(folder, ec);
    return std::filesystem::is_directory(folder, ec);
}

// The whole content first goes to a temporary file beside `path`, so a failed write leaves `path`
// as it was. A temporary name that is taken leads to another, up to 100 times; a failed move is
// not tried again.
bool ReplaceFileContents(const std::string& path, std::span<const std::uint8_t> bytes, std::string* error, unsigned) {
    std::random_device random;
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string temp = path + "." + std::to_string(random() % 1000000000u) + ".tmp";
        std::string reason;
        if (!platform::WriteNewFile(temp, bytes, &reason)) {
            if (::GetLastError() == ERROR_FILE_EXISTS) continue;
            if (error) *error = reason;
            return false;
        }
        if (::MoveFileExW(Utf8ToWide(temp).c_str(), Utf8ToWide(path).c_str(), MOVEFILE_REPLACE_EXISTING)) return true;
        // Taken before DeleteFileW, which may change the last error.
        if (error) *error = Reason(path);
        ::DeleteFileW(Utf8ToWide(temp).c_str());
        return false;
    }
    if (error) *error = path + ": no unused temporary name";
    return false;
}

std::FILE* OpenPrivateFile(const std::string& path, bool truncate) {
    return std::fopen(path.c_str(), truncate ? "w" : "a");  // text mode: "\n" becomes the platform's line end
}

bool AppendToPrivateFile(const std::string& path, std::string_view bytes, std::string* error) {
    // FILE_APPEND_DATA without FILE_WRITE_DATA: every write goes to the
    // file's end at once, whoever else appends. Its rights come from the
    // folder's (owner-only in a private folder).
    HANDLE file = ::CreateFileW(Utf8ToWide(path).c_str(), FILE_APPEND_DATA | SYNCHRONIZE,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        if (error) *error = Reason(path);
        return false;
    }
    DWORD written = 0;
    // The size test runs first, so the cast cannot cut a longer text down to its low 32 bits. A
    // short write is reported, not continued, since the rest could land after another process's
    // line.
    const bool whole = bytes.size() <= MAXDWORD &&
                       ::WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
                       written == bytes.size();
    if (!whole && error) *error = Reason(path);
    return ::CloseHandle(file) && whole;
}

// True for folders too, and for a link whose target is gone, as the attributes are the link's own.
bool FileExists(const std::string& path) {
    return ::GetFileAttributesW(Utf8ToWide(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool DeleteFileAt(const std::string& path) { return ::DeleteFileW(Utf8ToWide(path).c_str()) != 0; }

bool DeleteFolder(const std::string& path) { return ::RemoveDirectoryW(Utf8ToWide(path).c_str()) != 0; }

char PathSeparator() { return '\\'; }

}  // namespace corvane::platform
