// The players of audio and video previews. "Player.exe" (video, watched for
// the "%" it prints once it plays) and "Player1.exe" (audio) are used when
// they lie in the program folder; otherwise the preview file is opened with
// the program Windows associates with its type. Every player started here
// is remembered, and only those are ever ended.
#pragma once

#include <windows.h>

#include <string>

namespace varnelle {

// The main window is told with this (both parameters 0) when the video
// player ended, or its output broke, before it began to play.
constexpr UINT kPlayerFailedMessage = 0x0407;

// Whether the program folder holds a file of this name.
bool ProgramFolderHas(const wchar_t* name);

// Ends the players this program started that still run; how many.
int EndStartedPlayers();

// "Player1.exe" of the program folder with the preview file.
void StartAudioPlayer(const std::u16string& path);
// "Player.exe" of the program folder on its own watching thread; `notify`
// gets kPlayerFailedMessage when it does not begin to play.
void StartVideoPlayer(const std::u16string& path, HWND notify);
// The associated program; false when Windows has none for the file's type
// (or it could not be started).
bool OpenWithAssociatedProgram(const std::u16string& path);

}  // namespace varnelle
