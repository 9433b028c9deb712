/*
 * Finds, opens and installs private book files. Listing walks a directory one match at a time;
 * reloading goes through the folders in order, opens what it finds and lets the first opened book
 * of a name win. Installing copies the chosen file to a hidden temporary name, opens that copy as
 * a test, renames it into place and then reloads, so a file that fails the test never takes the
 * final name. The overloads over the library state run the same steps on a temporary list and hand
 * the opened books to the state at the end.
 */
#include "velqa-app/books/books.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <fmt/format.h>

#include <algorithm>

#include "velqa-app/library/library.hpp"
#include "velqa-base/file_io.hpp"
#include "velqa-base/utf8.hpp"
#include "velqa-tsb/storage.hpp"

namespace velqa::app {
namespace fs = std::filesystem;
namespace {

// The text after the last ".", none when there is no "." or the only one comes first.
std::optional<std::string> extension_of(const std::string& name) {
    const auto dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0) return std::nullopt;
    return name.substr(dot + 1);
}

// Shares its dot rule with extension_of: "a.b.tbk" gives "a.b", while ".tbk" and "abc" come back
// whole.
std::string stem_of(const std::string& name) {
    const auto dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0) return name;
    return name.substr(0, dot);
}

// Folds A to Z only, so "TBK" equals "tbk" whatever the locale; other bytes must match exactly.
// The size test comes first because std::equal is given no end for b.
bool ascii_iequal(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               auto l = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
               return l(x) == l(y);
           });
}

template <class Take>
std::optional<fs::path> next_matching(fs::directory_iterator& it, Take take) {
    std::error_code ec;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) return std::nullopt;
        const fs::path p = it->path();
        if (take(p.filename().string())) {
            // Steps past the match before returning, so the next call with the same iterator
            // resumes after it instead of finding it again. The path was copied out beforehand
            // because this step changes the entry.
            it.increment(ec);
            return p;
        }
    }
    return std::nullopt;
}

std::vector<fs::path> list_books_in(const fs::path& folder) {
    std::vector<fs::path> out;
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    // A folder that is missing or can't be opened counts as having no books and raises no notice.
    if (ec) return out;
    while (auto p = next_private_book_path(it)) out.push_back(std::move(*p));
    // Directory order is unspecified; sorting by the raw file name makes it predictable which of
    // two files with the same stem is met first.
    std::sort(out.begin(), out.end(),
              [](const fs::path& a, const fs::path& b) { return a.filename().native() < b.filename().native(); });
    return out;
}

// Returns an empty string on success, otherwise the text of the first error met.
std::string copy_file_into(const fs::path& from, const fs::path& to) {
    const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return base::system_error_text(errno);
    // O_TRUNC lets a leftover from an earlier attempt be reused, and O_NOFOLLOW makes the open
    // fail if the destination name is a symbolic link.
    const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (out < 0) {
        // Saved first because close may overwrite errno.
        const int e = errno;
        ::close(in);
        return base::system_error_text(e);
    }
    int err = 0;
    char buf[1 << 16];
    for (;;) {
        const ssize_t n = ::read(in, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            err = errno;
            break;
        }
        if (n == 0) break;
        if ((err = base::write_all_fd(out, std::string_view(buf, static_cast<std::size_t>(n)))) != 0) break;
    }
    // Flushed before the caller renames the copy, so the final name isn't given to data that was
    // never written out.
    if (!err) err = base::full_flush_fd(out);
    ::close(in);
    // A failing close can be the first sign of a write error, so it counts, but it doesn't replace
    // an earlier error.
    if (::close(out) != 0 && !err) err = errno;
    return err ? base::system_error_text(err) : std::string();
}

}  // namespace

std::optional<fs::path> next_private_book_path(fs::directory_iterator& listing) {
    return next_matching(listing, [](const std::string& name) {
        const auto ext = extension_of(name);
        // The dot test is needed besides the extension: ".x.tbk" has extension "tbk" and is still
        // skipped.
        return !name.starts_with('.') && ext && ascii_iequal(*ext, "tbk");
    });
}

std::optional<fs::path> next_tsm_file_path(fs::directory_iterator& listing) {
    return next_matching(listing, [](const std::string& name) {
        const auto ext = extension_of(name);
        return ext && *ext == "tsm";
    });
}

tsb::TsbResult<tsb::BookHandle> open_private_book_file(const fs::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::unexpected(tsb::tsb_error_from_io(errno));
    auto file = std::make_shared<tsb::FileStorage>(fd, false, fs::path());
    return tsb::open_book_container(std::make_unique<tsb::ReadOnlyStorage>(std::move(file)), tsb::OpenCredentials());
}

void reload_private_books(const PrivateBookFolders& folders, std::vector<PrivateBook>& books,
                          std::optional<std::string>& notice) {
    books.clear();
    // The order is the precedence: the data directory's books are opened first and so hide the
    // assets' books of the same name.
    std::vector<fs::path> roots{folders.data_dir / "private-books"};
    if (folders.assets_books_dir) roots.push_back(*folders.assets_books_dir);
    for (const auto& root : roots) {
        for (const auto& path : list_books_in(root)) {
            const std::string name = base::utf8_lossy(stem_of(path.filename().string()));
            // Compares stems, so "a.TBK" and "a.tbk" in one folder clash; "a.TBK" sorts first and
            // is kept.
            if (std::any_of(books.begin(), books.end(), [&](const PrivateBook& b) { return b.name == name; })) continue;
            auto book = open_private_book_file(path);
            if (!book) {
                // Each failure overwrites the notice, so the last one remains. The failed name
                // isn't added to the list, which lets a later file of that name, such as the
                // assets' copy, open in its place.
                notice = fmt::format("Không mở được book riêng “{}”: {}", name,
                                     tsb::format_tsb_error_code(book.error()));
                continue;
            }
            books.push_back({name, std::move(*book)});
        }
    }
}

std::expected<std::string, std::string> install_private_book(const PrivateBookFolders& folders,
                                                             std::vector<PrivateBook>& books,
                                                             std::optional<std::string>& notice,
                                                             const fs::path& chosen) {
    const std::string file = chosen.filename().string();
    const std::string name = base::utf8_lossy(stem_of(file));
    const fs::path folder = folders.data_dir / "private-books";
    if (int e = base::make_folders(folder); e != 0) return std::unexpected(base::system_error_text(e));
    // Lies in the target's folder so that the rename stays within one file system. The listing
    // passes it over, both for its leading dot and for its extension "part".
    const fs::path part = folder / ("." + stem_of(file) + ".tbk.part");
    if (auto e = copy_file_into(chosen, part); !e.empty())
        return std::unexpected(fmt::format("Không chép được book: {}", e));
    // Shown in the success text when the metadata has no "positions" key.
    std::string positions = "?";
    {
        // Opened in its own block, so this trial handle is gone before the rename; the reload
        // opens the book again under its final name.
        auto book = open_private_book_file(part);
        if (!book) {
            ::unlink(part.c_str());
            return std::unexpected(fmt::format("“{}” không phải book riêng của Tarsu hoặc không mở được: {}", name,
                                               tsb::format_tsb_error_code(book.error())));
        }
        for (const auto& [k, v] : book->directory.metadata)
            if (k == "positions") {
                positions = v;
                break;
            }
    }
    // The extension is normalised: choosing "x.TBK" installs "x.tbk".
    const fs::path target = folder / (stem_of(file) + ".tbk");
    // Replaces an installed book of the same name in one step; until then the earlier one stays in
    // place.
    if (::rename(part.c_str(), target.c_str()) != 0) return std::unexpected(base::system_error_text(errno));
    base::flush_folder(folder);
    reload_private_books(folders, books, notice);
    return fmt::format("Đã cài book riêng “{}”: {} thế cờ", name, positions);
}

namespace {

// Replaces the state's list. The names served to drop duplicates during the reload and are not
// carried over.
void fill_state(LibraryState& state, std::vector<PrivateBook> books) {
    state.private_books.clear();
    for (auto& b : books) state.private_books.push_back(std::make_shared<const tsb::BookHandle>(std::move(b.book)));
}

}  // namespace

void reload_private_books(LibraryState& state, const std::optional<fs::path>& assets_books_dir) {
    std::vector<PrivateBook> books;
    // With libraries_dir "/d/libraries", the installed books are looked for in "/d/private-books".
    // The new books open into a local list while the state still holds the old ones.
    reload_private_books({state.libraries_dir.parent_path(), assets_books_dir}, books, state.private_books_error);
    fill_state(state, std::move(books));
}

std::expected<std::string, std::string> install_private_book(LibraryState& state,
                                                             const std::optional<fs::path>& assets_books_dir,
                                                             const fs::path& chosen) {
    std::vector<PrivateBook> books;
    auto done = install_private_book({state.libraries_dir.parent_path(), assets_books_dir}, books,
                                     state.private_books_error, chosen);
    // After a failure the local list is empty, so filling from it would drop the books already
    // open; the state's list is left as it was.
    if (done) fill_state(state, std::move(books));
    return done;
}

}  // namespace velqa::app
