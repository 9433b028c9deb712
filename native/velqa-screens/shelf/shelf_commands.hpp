// What the shelf screens ask of the library and of the shell. The screens never change the
// library while they draw: each action that would becomes a ShelfCommand in the frame's
// list, and the shell applies the list after the frame, in order, with apply_shelf_command.
// Each application returns a ShelfOutcome saying what is left for the shell to do (a file
// picker, a save dialog, another screen, a message).
//
// apply_shelf_command runs on the interface thread with the library state borrowed for the
// call; it never throws, every failure comes back as Failed with the text to show.
#pragma once

#include "velqa-record/record.hpp"

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace velqa::app {
struct LibraryState;
}

namespace velqa::screens {

struct ShelfState;

struct CreateFolder {
    std::uint32_t parent = 0;
    std::string name;
    friend bool operator==(const CreateFolder&, const CreateFolder&) = default;
};
struct CreateCollection {
    std::uint32_t parent = 0;
    std::string title;
    std::string author;
    friend bool operator==(const CreateCollection&, const CreateCollection&) = default;
};
struct RenameFolder {
    std::uint32_t folder = 0;
    std::string name;
    friend bool operator==(const RenameFolder&, const RenameFolder&) = default;
};
struct MoveFolder {
    std::uint32_t folder = 0;
    std::uint32_t parent = 0;  // 0: the top level
    friend bool operator==(const MoveFolder&, const MoveFolder&) = default;
};
struct SetTopics {
    std::uint32_t folder = 0;
    std::vector<std::string> topics;
    friend bool operator==(const SetTopics&, const SetTopics&) = default;
};
struct DeleteFolder {
    std::uint32_t folder = 0;
    bool trash_games = false;  // "Đưa ván vào Thùng rác"; false: "Chỉ gỡ ván khỏi tập"
    friend bool operator==(const DeleteFolder&, const DeleteFolder&) = default;
};
struct SaveNote {
    record::NodeId node;
    std::string game;  // the record's game id text
    std::string note;
    friend bool operator==(const SaveNote&, const SaveNote&) = default;
};
struct ImportFilesInto {
    std::uint32_t folder = 0;
    friend bool operator==(const ImportFilesInto&, const ImportFilesInto&) = default;
};
struct ImportFolderInto {
    std::uint32_t folder = 0;
    friend bool operator==(const ImportFolderInto&, const ImportFolderInto&) = default;
};
struct ComposeRecordIn {
    std::uint32_t folder = 0;
    friend bool operator==(const ComposeRecordIn&, const ComposeRecordIn&) = default;
};
struct ShareCollection {
    std::string key;  // "f:<n>" or "loose:<n>"
    friend bool operator==(const ShareCollection&, const ShareCollection&) = default;
};
struct NameMyGames {
    friend bool operator==(const NameMyGames&, const NameMyGames&) = default;
};
struct OpenLibraryManager {
    friend bool operator==(const OpenLibraryManager&, const OpenLibraryManager&) = default;
};
struct LeaveShelf {
    friend bool operator==(const LeaveShelf&, const LeaveShelf&) = default;
};

using ShelfCommand = std::variant<CreateFolder, CreateCollection, RenameFolder, MoveFolder, SetTopics, DeleteFolder,
                                  SaveNote, ImportFilesInto, ImportFolderInto, ComposeRecordIn, ShareCollection,
                                  NameMyGames, OpenLibraryManager, LeaveShelf>;

namespace shelf_outcome {
struct Failed {
    std::string message;
    friend bool operator==(const Failed&, const Failed&) = default;
};
struct Done {
    friend bool operator==(const Done&, const Done&) = default;
};
struct PickFilesToImport {
    std::uint32_t folder = 0;
    friend bool operator==(const PickFilesToImport&, const PickFilesToImport&) = default;
};
struct PickFolderToImport {
    std::uint32_t folder = 0;
    friend bool operator==(const PickFolderToImport&, const PickFolderToImport&) = default;
};
struct ComposeRecord {
    std::uint32_t folder = 0;
    friend bool operator==(const ComposeRecord&, const ComposeRecord&) = default;
};
// `title` is the collection's name as stored; the save dialog's default name is made from
// it with export_file_stem, the report after the export keeps it as it is.
struct ExportCollection {
    std::string title;
    std::uint32_t folder = 0;
    friend bool operator==(const ExportCollection&, const ExportCollection&) = default;
};
struct ShowLibraryManager {
    friend bool operator==(const ShowLibraryManager&, const ShowLibraryManager&) = default;
};
struct CloseShelf {
    friend bool operator==(const CloseShelf&, const CloseShelf&) = default;
};
}  // namespace shelf_outcome

using ShelfOutcome =
    std::variant<shelf_outcome::Failed, shelf_outcome::Done, shelf_outcome::PickFilesToImport,
                 shelf_outcome::PickFolderToImport, shelf_outcome::ComposeRecord, shelf_outcome::ExportCollection,
                 shelf_outcome::ShowLibraryManager, shelf_outcome::CloseShelf>;

ShelfOutcome apply_shelf_command(ShelfState& state, app::LibraryState& library, ShelfCommand command);

// The save dialog's default file name of an ExportCollection outcome.
std::string shelf_export_file_name(const shelf_outcome::ExportCollection& outcome);
// The report after the collection was exported: its title, number of games and the path.
std::string shelf_export_report(std::string_view title, std::uint64_t games, std::string_view path);

}  // namespace velqa::screens
