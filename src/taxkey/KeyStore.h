#pragma once
#include "taxkey/KeyLog.h"
#include "taxkey/KeyState.h"

#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <sys/types.h>
#include <vector>

namespace kvnt {

class FileDescriptor;

// A software key's file, and the key as last read from it.
//
// Why the file has this form. It used to be rewritten whole by every change and read and checked
// whole by every call, so every call cost more with every record the key held. Now:
//   - A change is one group of lines appended to the file and sealed (KeyLog.h), made durable by
//     one fdatasync before the key answers. A write cut off before its seal leaves a tail that
//     reading leaves out and the next change cuts off: it loses only the change in progress,
//     which the key had not answered.
//   - The file is read whole once per program. After that a call compares the file's identity,
//     size, time and last seal with what was read (a stat and one small read), and reads only
//     the groups another program appended meanwhile; lookups use KeyState's indexes.
//   - Changes from several programs take turns through a lock on the file itself, held only for
//     the change; a reader never waits, and never sees half a change.
//   - Once the bytes that no longer describe the key (records uploaded, values set again) pass
//     64 KiB and outweigh the rest, the key is written anew without them into a temporary file
//     that is renamed over the key: uploaded records leave the file, their numbers stay issued.
//   - One file and no side files, so the key still moves as one file (a USB stick); created for
//     its owner alone, like before, since the key's secret is inside.
// An SQLite file would index the records on disk, but its rollback journal costs three or four
// syncs and a side file per change; a key takes two changes per invoice issued offline.
// Not noticed: bytes damaged after this program read them (the next program to read the file
// refuses it), and a last seal whose tag is damaged, which reads as a cut-off write.
class KeyStore {
public:
    explicit KeyStore(std::string path);
    ~KeyStore();

    const std::string& Path() const { return path_; }
    // The key as the file holds it now. Throws std::system_error (ENOENT: the file is not there)
    // and KeyFileError (a damaged file, or one of another version).
    const KeyState& Read();
    // One change. With the file locked against other programs, `decide` sees the key as the file
    // holds it and returns the lines of the change; none: nothing is written. The lines are
    // durable, and part of Read(), when Change returns. A file of the first version is written
    // anew in the current one first (`decide` may then run twice). Throws as Read, and
    // std::system_error when the change cannot be written: the key is then as it was.
    using Decide = std::function<std::vector<KeyLine>(const KeyState&)>;
    void Change(const Decide& decide);
    // The next Read reads the whole file.
    void Forget();

private:
    struct Seen {
        dev_t device = 0;
        ino_t inode = 0;
        off_t size = 0;
        timespec modified{};
        int version = 0;
        std::size_t end = 0;  // after the last seal
        std::string digest;   // of the last seal
        std::string tail;     // the bytes before `end` that close what was read
    };
    void Refresh(const FileDescriptor& file);
    bool TailHolds(const FileDescriptor& file) const;
    void ReadWhole(const FileDescriptor& file);
    void ReadAppended(const FileDescriptor& file);
    void Append(const FileDescriptor& file, const std::vector<KeyLine>& lines);
    bool Replaced(const FileDescriptor& file) const;
    bool WorthRewriting() const;
    void Rewrite(const KeyFileContents& key);

    std::string path_;
    std::unique_ptr<KeyState> key_;
    Seen seen_;
};

} // namespace kvnt
