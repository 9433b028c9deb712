// Batches for one paged tree held back and written in key order at the end. A tree whose
// new keys fall at random (book rows under position keys) otherwise has nearly every page
// rewritten for every batch once it outgrows the dirty-page bound, since each early flush
// writes the pages the next batches change again; in key order each page is written about
// once.
//
// Up to `run_bytes` of pairs are held in memory; beyond that they go as sorted runs to an
// anonymous temporary file (gone when the writer is) and are merged by finish(); without
// one, each run goes into the tree as it fills. Equal keys end as batches written in order
// would leave them: the pair added last wins.
//
// The writer holds a reference to the container: it must outlive the writer, and nothing
// else may write the tree between add() and finish(). Not copyable: one temporary file.
#pragma once

#include "velqa-tsb/paged.hpp"

#include <cstdio>
#include <string>
#include <vector>

namespace velqa::tsb {

class KeyOrderWriter {
public:
    static constexpr std::uint64_t kRunBytes = 33'554'432;

    // Pairs reach `tree` with paged_tree_put_batch, `batch_pairs` at a time. Without
    // `temporary_file` (or when none can be made) runs go into the tree as they fill.
    KeyOrderWriter(TsbContainer& c, std::string tree, std::size_t batch_pairs, std::uint64_t run_bytes = kRunBytes,
                   bool temporary_file = true);
    ~KeyOrderWriter();
    KeyOrderWriter(const KeyOrderWriter&) = delete;
    KeyOrderWriter& operator=(const KeyOrderWriter&) = delete;

    // Keeps `pairs` for finish(); fails only when a run cannot be written out.
    TsbStatus add(std::vector<KeyValue> pairs);
    // Writes every pair kept, in key order; afterwards the writer is empty. On failure the
    // batches written before it stay in the tree, the rest are dropped.
    TsbStatus finish();

    std::size_t runs_written() const { return runs_.size(); }

private:
    struct Run {
        long offset = 0;
        std::uint64_t pairs = 0;
    };
    TsbStatus spill();
    TsbStatus put(std::vector<KeyValue>& batch);

    TsbContainer& c_;
    std::string tree_;
    std::size_t batch_pairs_;
    std::uint64_t run_bytes_;
    bool temporary_file_;
    std::vector<KeyValue> held_;
    std::uint64_t held_bytes_ = 0;
    std::FILE* file_ = nullptr;
    bool direct_ = false;  // no temporary file: runs are written as they fill
    std::vector<Run> runs_;
};

}  // namespace velqa::tsb
