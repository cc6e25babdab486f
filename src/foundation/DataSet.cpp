/*
 * Holds a table's rows as packed byte records laid end to end in large blocks, with rows_ mapping
 * each row index to where its record lies. A read decodes a cell from the record's header of end
 * positions. A change writes a whole new record at the end of the last block and counts the old
 * one as garbage, and Discard rewrites the live rows into fresh blocks once garbage dominates.
 * RowRoom and AppendRoomRow let a loader write texts straight into a block before the header
 * describing them is added. Views point into the blocks, so they last only until the next change.
 */
#include "foundation/DataSet.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <unordered_set>

namespace kvnt {
namespace {

// A packed row: a header of one 32-bit word per column, then the cell texts end to end. A word
// holds where its cell ends in the texts; its top bit marks a null cell.
constexpr std::uint32_t kNullBit = 0x80000000u;
constexpr std::size_t kWord = sizeof(std::uint32_t);
constexpr std::size_t kBlockSize = 64 * 1024;

// memcpy reads the word because a record can start at any byte offset, where a direct uint32_t
// read could be misaligned.
std::uint32_t EndWord(std::string_view row, std::size_t column)
{
    std::uint32_t word;
    std::memcpy(&word, row.data() + column * kWord, kWord);
    return word;
}

std::size_t EndOf(std::string_view row, std::size_t column)
{
    return EndWord(row, column) & ~kNullBit;
}

// A cell starts where the previous one ended: for "ab", null, "xyz" the words are 2, 2 with the
// null bit, and 5 over the texts "abxyz", so column 2 spans 2 to 5.
std::size_t StartOf(std::string_view row, std::size_t column)
{
    return column == 0 ? 0 : EndOf(row, column - 1);
}

std::uint32_t MakeEnd(std::size_t end, bool null)
{
    // Ends must stay below 2^31 because the top bit is the null flag; a longer row throws
    // std::length_error.
    if (end >= kNullBit)
        throw std::length_error("row too long");
    return static_cast<std::uint32_t>(end) | (null ? kNullBit : 0u);
}

void SetEndWord(std::string& row, std::size_t column, std::uint32_t word)
{
    std::memcpy(row.data() + column * kWord, &word, kWord);
}

std::size_t PackedSize(std::span<const std::optional<std::string_view>> cells)
{
    // The example row above takes 3 * 4 header bytes plus 5 text bytes, 17 in all.
    std::size_t size = cells.size() * kWord;
    for (const auto& cell : cells)
        size += cell ? cell->size() : 0;
    return size;
}

void WritePacked(std::span<const std::optional<std::string_view>> cells, char* header)
{
    char* text = header + cells.size() * kWord;
    std::size_t end = 0;
    for (const auto& cell : cells) {
        const std::size_t length = cell ? cell->size() : 0;
        end += length;
        const std::uint32_t word = MakeEnd(end, !cell);
        std::memcpy(header, &word, kWord);
        header += kWord;
        if (length != 0)
            std::memcpy(text, cell->data(), length);
        text += length;
    }
}

} // namespace

void DataSet::Define(std::vector<DataColumn> columns)
{
    // Every name is checked before Close, so an invalid definition leaves the table as it was.
    std::unordered_set<std::string_view> names;
    for (const DataColumn& column : columns) {
        if (column.name.empty())
            throw std::invalid_argument("column without a name");
        if (!names.insert(column.name).second)
            throw std::invalid_argument("column name repeated: " + column.name);
    }
    Close();
    columns_ = std::move(columns);
}

void DataSet::Close()
{
    columns_.clear();
    blocks_.clear();
    rows_.clear();
    storedBytes_ = garbageBytes_ = roomSize_ = 0;
}

int DataSet::ColumnIndex(const std::string& name) const
{
    for (std::size_t i = 0; i < columns_.size(); ++i)
        if (columns_[i].name == name)
            return static_cast<int>(i);
    return -1;
}

std::size_t DataSet::AppendRow()
{
    std::vector<std::optional<std::string_view>> nulls(columns_.size());
    return AppendRow(nulls);
}

std::size_t DataSet::AppendRow(std::span<const std::optional<std::string_view>> cells)
{
    if (cells.size() != columns_.size())
        throw std::invalid_argument("row does not match the columns");
    rows_.push_back(Store(cells));
    return rows_.size() - 1;
}

void DataSet::DeleteRow(std::size_t row)
{
    // Erasing shifts every later row index down by one.
    const auto at = rows_.begin() + static_cast<std::ptrdiff_t>(CheckedRow(row));
    const RowRef gone = *at;
    rows_.erase(at);
    Discard(gone);
}

void DataSet::SetText(std::size_t row, std::size_t column, const std::string& value)
{
    ReplaceCell(row, column, value);
}

void DataSet::SetText(std::size_t row, const std::string& column, const std::string& value)
{
    const int index = ColumnIndex(column);
    if (index < 0)
        throw std::out_of_range("no column " + column);
    ReplaceCell(row, static_cast<std::size_t>(index), value);
}

void DataSet::SetNull(std::size_t row, std::size_t column)
{
    ReplaceCell(row, column, std::nullopt);
}

bool DataSet::IsNull(std::size_t row, std::size_t column) const
{
    return (EndWord(Packed(CheckedRow(row)), CheckedColumn(column)) & kNullBit) != 0;
}

std::string_view DataSet::View(std::size_t row, std::size_t column) const
{
    const std::string_view packed = Packed(CheckedRow(row));
    const std::size_t c = CheckedColumn(column);
    const std::size_t start = StartOf(packed, c);
    return packed.substr(columns_.size() * kWord + start, EndOf(packed, c) - start);
}

std::string DataSet::Text(std::size_t row, std::size_t column) const
{
    return std::string(View(row, column));
}

std::string DataSet::Text(std::size_t row, const std::string& column) const
{
    const int index = ColumnIndex(column);
    return index < 0 ? std::string() : Text(row, static_cast<std::size_t>(index));
}

double DataSet::Number(std::size_t row, const std::string& column) const
{
    const int index = ColumnIndex(column);
    if (index < 0)
        return 0;
    const std::string_view text = View(row, static_cast<std::size_t>(index));
    double value = 0;
    // The whole text must parse: "12abc", "" and a leading "+" all give 0.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size() ? value : 0;
}

// The row is rewritten with the cell's new text and the ends after it moved along.
void DataSet::ReplaceCell(std::size_t row, std::size_t column, std::optional<std::string_view> value)
{
    const std::size_t r = CheckedRow(row);
    const std::size_t c = CheckedColumn(column);
    // The record is copied out because a cell whose length changes cannot be rewritten in place.
    std::string packed(Packed(r));
    const std::size_t header = columns_.size() * kWord;
    const std::size_t start = StartOf(packed, c);
    const std::size_t oldSize = EndOf(packed, c) - start;
    const std::string_view text = value.value_or(std::string_view());
    MakeEnd(packed.size() - header - oldSize + text.size(), false);  // throws before anything changes
    packed.replace(header + start, oldSize, text);
    SetEndWord(packed, c, MakeEnd(start + text.size(), !value));
    for (std::size_t i = c + 1; i < columns_.size(); ++i) {
        const std::uint32_t word = EndWord(packed, i);
        // Later ends move by the change in length and keep their null bits: setting column 0 of
        // the example to "a" gives 1, 1 with the null bit, and 4.
        SetEndWord(packed, i, MakeEnd((word & ~kNullBit) - oldSize + text.size(), (word & kNullBit) != 0));
    }
    const RowRef old = rows_[r];
    // The new record is stored before the old one is discarded, so a rewrite started by Discard
    // moves it too.
    rows_[r] = Store(packed);
    Discard(old);
}

DataSet::Block::Block(std::size_t room) : bytes(std::make_unique_for_overwrite<char[]>(room)), capacity(room)
{
}

// Only the used bytes are copied, into a block of the same capacity.
DataSet::Block::Block(const Block& other) : Block(other.capacity)
{
    if (other.size != 0)
        std::memcpy(bytes.get(), other.bytes.get(), other.size);
    size = other.size;
}

DataSet::Block& DataSet::Block::operator=(const Block& other)
{
    Block copy(other);
    return *this = std::move(copy);
}

std::string_view DataSet::Packed(std::size_t row) const
{
    const RowRef& ref = rows_[row];
    return std::string_view(blocks_[ref.block].bytes.get() + ref.offset, ref.size);
}

DataSet::Block& DataSet::BlockWithRoom(std::size_t size)
{
    if (size >= kNullBit)
        throw std::length_error("row too long");
    // Any claim ends a pending RowRoom, so an AppendRoomRow after some other change finds no room
    // and throws unless every cell ends at 0.
    roomSize_ = 0;
    if (blocks_.empty() || blocks_.back().capacity - blocks_.back().size < size)
        blocks_.emplace_back(std::max(kBlockSize, size));
    return blocks_.back();
}

// `size` bytes at the end of the last block, taken for a row to be written at `at`.
DataSet::RowRef DataSet::Claim(std::size_t size, char*& at)
{
    Block& block = BlockWithRoom(size);
    const RowRef ref{static_cast<std::uint32_t>(blocks_.size() - 1), static_cast<std::uint32_t>(block.size),
                     static_cast<std::uint32_t>(size)};
    // The row goes at the block's current end, which is also where RowRoom placed its room.
    at = block.bytes.get() + block.size;
    block.size += size;
    storedBytes_ += size;
    return ref;
}

DataSet::RowRef DataSet::Store(std::span<const std::optional<std::string_view>> cells)
{
    char* at;
    const RowRef ref = Claim(PackedSize(cells), at);
    WritePacked(cells, at);
    return ref;
}

DataSet::RowRef DataSet::Store(std::string_view packed)
{
    char* at;
    const RowRef ref = Claim(packed.size(), at);
    std::memcpy(at, packed.data(), packed.size());
    return ref;
}

char* DataSet::RowRoom(std::size_t size)
{
    const std::size_t header = columns_.size() * kWord;
    Block& block = BlockWithRoom(header + size);
    roomSize_ = size;
    // block.size is not advanced: the room past the header is only lent until AppendRoomRow claims
    // header plus texts from that same spot, which fits in the same block because the texts end
    // within the room.
    return block.bytes.get() + block.size + header;
}

std::size_t DataSet::AppendRoomRow(std::span<const CellEnd> cells)
{
    if (cells.size() != columns_.size())
        throw std::invalid_argument("row does not match the columns");
    std::size_t end = 0;
    for (const CellEnd& cell : cells) {
        // Ends must not decrease and must stay within the room, and a null cell must end where the
        // previous cell did: in a room of 5, {2, text}, {2, null}, {5, text} passes.
        if (cell.end < end || cell.end > roomSize_ || (cell.null && cell.end != end))
            throw std::logic_error("cells do not lie in the room given");
        end = cell.end;
    }
    char* header;
    rows_.push_back(Claim(cells.size() * kWord + end, header));
    for (const CellEnd& cell : cells) {
        const std::uint32_t word = MakeEnd(cell.end, cell.null);
        std::memcpy(header, &word, kWord);
        header += kWord;
    }
    return rows_.size() - 1;
}

// Forgets a row's bytes; once most stored bytes are garbage the live rows are written afresh.
void DataSet::Discard(const RowRef& ref)
{
    garbageBytes_ += ref.size;
    // A rewrite happens only when garbage reaches a block's worth and half the stored bytes: 100
    // KiB of garbage in 200 KiB stored starts one, 60 KiB does not.
    if (garbageBytes_ < kBlockSize || garbageBytes_ * 2 < storedBytes_)
        return;
    std::vector<Block> oldBlocks;
    oldBlocks.swap(blocks_);
    storedBytes_ = garbageBytes_ = 0;
    // Live rows are copied in order into new blocks; the old blocks are freed on return, which
    // invalidates every earlier View.
    for (RowRef& row : rows_)
        row = Store(std::string_view(oldBlocks[row.block].bytes.get() + row.offset, row.size));
}

std::size_t DataSet::CheckedColumn(std::size_t column) const
{
    if (column >= columns_.size())
        throw std::out_of_range("column " + std::to_string(column) + " out of range");
    return column;
}

std::size_t DataSet::CheckedRow(std::size_t row) const
{
    if (row >= rows_.size())
        throw std::out_of_range("row " + std::to_string(row) + " out of range");
    return row;
}

} // namespace kvnt
