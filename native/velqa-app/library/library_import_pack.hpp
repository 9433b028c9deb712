// The compact form of an import batch's games: a run of 100,000 games keeps every one until
// the batch is imported, and a game's tree of nodes costs some 30 KiB, its packed bytes a
// few hundred. Packing is exact: unpack gives back a record equal to the one packed.
//
// The common node (a coordinate move, an id of base-36 digits, nothing else set) packs into
// ten bytes; every other member is written in full.
#pragma once

#include "velqa-record/flat.hpp"
#include "velqa-record/record.hpp"

#include <cstddef>
#include <string>

namespace velqa::app {

class PackedRecord {
public:
    PackedRecord() = default;
    explicit PackedRecord(const record::CanonicalRecord& record);

    record::CanonicalRecord unpack() const;
    std::size_t packed_size() const { return bytes_.size(); }

private:
    std::string bytes_;
};

class PackedFlatRecord {
public:
    PackedFlatRecord() = default;
    explicit PackedFlatRecord(const record::FlatRecord& record);

    record::FlatRecord unpack() const;
    std::size_t packed_size() const { return bytes_.size(); }

private:
    std::string bytes_;
};

}  // namespace velqa::app
