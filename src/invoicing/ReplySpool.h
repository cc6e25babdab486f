#pragma once
#include "invoicing/Journal.h"

#include <cstdint>
#include <string>
#include <vector>

namespace kvnt {

// Replies the journal could not take (a full disk, a read-only or locked database), each kept in
// its own file beside the database until a start journals it. While one is kept, nothing is
// issued: the invoice it holds exists on the bureau only.
class ReplySpool {
public:
    struct Kept {
        std::string path;
        std::int64_t entry = 0;  // the journal entry the reply answers
        Journal::Request request;
        std::string reply;
        std::string time;
    };

    explicit ReplySpool(const std::string& databasePath);

    // Written under a temporary name, flushed to the disk, renamed, and the folder flushed.
    // Throws std::runtime_error when the file cannot be made.
    void Keep(std::int64_t entry, const Journal::Request& request, const std::string& reply, const std::string& time);
    // The kept replies in the order they were kept; a file that cannot be read is left out.
    std::vector<Kept> Files() const;
    bool Empty() const;
    static void Remove(const Kept& kept);

private:
    bool Ours(const std::string& fileName) const;
    std::string folder_;
    std::string prefix_;  // file names begin with the database's name and this mark
};

} // namespace kvnt
