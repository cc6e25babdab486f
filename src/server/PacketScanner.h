#pragma once
#include <span>
#include <string_view>

namespace kvnt {

class DataSet;

// A table element a scan is to read, and the fresh table it is rebuilt into.
struct ScanTarget {
    std::string_view element;  // "data", "mainData" or "subData"
    DataSet* table;
};

// Reads a packet of the shape peers send — a declaration, the element `xml` holding the table
// elements (each `fs` with empty `f` elements, then `rs` with empty `r` elements) and elements of
// plain text — in one pass over its bytes, without building a document. True when every target's
// element was found and read whole. False as soon as the packet strays from that shape in any way
// or anything in it is refused, the targets' tables then holding anything: the document reader
// decides such a packet, so that both readers always give the same answer.
bool ScanPacket(std::string_view packet, std::span<const ScanTarget> targets);

} // namespace kvnt
