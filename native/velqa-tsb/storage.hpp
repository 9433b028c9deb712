// Byte stores under a container: a locked file, memory, or a read-only view of a file.
// Every operation of FileStorage and MemoryStorage holds the store's own mutex for its
// whole duration, so a store may be used from several threads. A container owns its store.
#pragma once

#include "velqa-tsb/error.hpp"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <span>
#include <string_view>
#include <vector>

namespace velqa::tsb {

using Bytes = std::vector<std::uint8_t>;
using ByteView = std::span<const std::uint8_t>;

// A text's bytes, for keys and values kept as text.
inline ByteView view_of(std::string_view s) { return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()}; }

class ContainerStorage {
public:
    virtual ~ContainerStorage() = default;
    virtual TsbResult<std::uint64_t> len() = 0;
    TsbResult<bool> is_empty();
    // Fills the whole buffer; reading past the end is an error, never a short read.
    virtual TsbStatus read_at(std::uint64_t offset, std::span<std::uint8_t> buf) = 0;
    // Writes at the current end; returns where the bytes start.
    virtual TsbResult<std::uint64_t> append(ByteView bytes) = 0;
    // Writes at offset, growing the store when the bytes reach past its end.
    virtual TsbStatus write_at(std::uint64_t offset, ByteView bytes) = 0;
    // Cuts the store to length (drops a damaged tail).
    virtual TsbStatus set_len(std::uint64_t length) = 0;
    // Makes every write so far durable.
    virtual TsbStatus sync() = 0;
    // Whether this process may write to the store.
    virtual bool is_exclusive() = 0;
    // A hint that these bytes will be read soon, so that the system can fetch several ranges
    // at once instead of one read waiting for the disk after another. Never fails.
    virtual void will_read(std::uint64_t /*offset*/, std::uint64_t /*len*/) {}
};

// A container file. Exclusive when this open holds the advisory lock; the lock lives
// as long as the file stays open. Not copyable: the lock belongs to one open.
class FileStorage final : public ContainerStorage {
public:
    FileStorage(int fd, bool exclusive, std::filesystem::path created_in);
    ~FileStorage() override;
    FileStorage(const FileStorage&) = delete;
    FileStorage& operator=(const FileStorage&) = delete;

    TsbResult<std::uint64_t> len() override;
    TsbStatus read_at(std::uint64_t offset, std::span<std::uint8_t> buf) override;
    TsbResult<std::uint64_t> append(ByteView bytes) override;
    TsbStatus write_at(std::uint64_t offset, ByteView bytes) override;
    TsbStatus set_len(std::uint64_t length) override;
    TsbStatus sync() override;
    bool is_exclusive() override { return exclusive_; }
    void will_read(std::uint64_t offset, std::uint64_t len) override;

private:
    TsbStatus write_all_at(std::uint64_t offset, ByteView bytes);

    std::mutex mu_;
    int fd_;
    bool exclusive_;
    // Folder of a file this process created: its first sync also flushes the folder,
    // so the new name survives a power cut. Empty once done or when not created here.
    std::filesystem::path created_in_;
};

// A growable byte vector; copies share the same bytes. Always exclusive.
class MemoryStorage final : public ContainerStorage {
public:
    MemoryStorage();
    explicit MemoryStorage(Bytes initial);

    TsbResult<std::uint64_t> len() override;
    TsbStatus read_at(std::uint64_t offset, std::span<std::uint8_t> buf) override;
    TsbResult<std::uint64_t> append(ByteView bytes) override;
    TsbStatus write_at(std::uint64_t offset, ByteView bytes) override;
    TsbStatus set_len(std::uint64_t length) override;
    TsbStatus sync() override { return {}; }
    bool is_exclusive() override { return true; }

    // A copy of the current bytes (for tests and tools).
    Bytes snapshot() const;

private:
    struct Shared {
        mutable std::mutex mu;
        Bytes bytes;
    };
    std::shared_ptr<Shared> s_;
};

// Reads through to a shared FileStorage; every change fails with ReadOnly; never exclusive.
class ReadOnlyStorage final : public ContainerStorage {
public:
    explicit ReadOnlyStorage(std::shared_ptr<FileStorage> inner) : inner_(std::move(inner)) {}

    TsbResult<std::uint64_t> len() override { return inner_->len(); }
    TsbStatus read_at(std::uint64_t offset, std::span<std::uint8_t> buf) override {
        return inner_->read_at(offset, buf);
    }
    TsbResult<std::uint64_t> append(ByteView) override;
    TsbStatus write_at(std::uint64_t, ByteView) override;
    TsbStatus set_len(std::uint64_t) override;
    TsbStatus sync() override;
    bool is_exclusive() override { return false; }
    void will_read(std::uint64_t offset, std::uint64_t len) override { inner_->will_read(offset, len); }

private:
    std::shared_ptr<FileStorage> inner_;
};

// Opens a container file for reading and writing (created 0600 when `create` is set),
// taking the exclusive advisory lock when it can. An existing file that cannot be opened
// for writing and `create` false: opened read-only and not exclusive.
TsbResult<std::unique_ptr<FileStorage>> open_file_storage(const std::filesystem::path& path, bool create);

// Wraps a file the caller opened for reading and writing (the storage takes the fd);
// tries the lock as open_file_storage does and never fails because of it.
std::unique_ptr<FileStorage> file_storage_from_fd(int fd);

}  // namespace velqa::tsb
