// The system file dialogs: open (one or several files, with a filter), save (with a
// proposed name) and folder choice. On this platform they are zenity's file selection,
// started with posix_spawnp and no shell, its answer read from its standard output.
// Callers take a FileDialog so tests script the answers.
#pragma once
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "velqa-engine/outside_network.hpp"

struct SDL_Window;

namespace velqa::shell {

struct FileDialogRequest {
    enum class Kind : std::uint8_t { Open, Save, Folder };
    Kind kind = Kind::Open;
    std::string title;
    bool multiple = false;
    std::string filter_name;              // with extensions: the filter's label
    std::vector<std::string> extensions;  // without the dot; empty: every file
    std::string proposed_name;            // Save
};
// The chosen paths; empty when cancelled.
using FileDialog = std::function<std::vector<std::filesystem::path>(const FileDialogRequest&)>;

// zenity's arguments for a request (the program name first).
std::vector<std::string> zenity_arguments(const FileDialogRequest& request);
// zenity's standard output split into paths (one per line; an empty answer is none).
std::vector<std::filesystem::path> zenity_paths(std::string_view out);

// Runs `argv` (looked up on PATH) and returns its exit status and standard output; none
// when it could not start.
struct ProgramRun {
    int status = -1;
    std::string out;
};
std::optional<ProgramRun> run_program(const std::vector<std::string>& argv);

// The window the dialogs belong to (none: the dialogs leave the focus where it is).
void set_file_dialog_owner(SDL_Window* window);
// Runs `dialog` (none: nothing chosen), then hands the keyboard focus back to the owner: the
// dialog is another program's window, and without a window manager the focus it took goes to
// the root when it closes, leaving the window in the background (one frame per event, fades
// and screen changes stopped half-way).
std::vector<std::filesystem::path> run_file_dialog(const FileDialog& dialog, const FileDialogRequest& request);

// The dialog through zenity; a dialog that cannot start logs one line and counts as cancelled.
std::vector<std::filesystem::path> zenity_file_dialog(const FileDialogRequest& request);
// The same for engine control's open-file seam (one file with one extension).
engine::OpenFileDialog engine_file_dialog(FileDialog dialog = zenity_file_dialog);

}  // namespace velqa::shell
