// The program's main body, callable in-process (the program's main only calls OrlaMain).
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace orla {

class TMainWindow;
class TSetSizeWin;
class TFormatWin;
class TAskTextWin;
class TSortWin;
class TSearchWin;
class TInsertCellsWin;
class TTableWin;

// The windows, created once by the main body.
extern TMainWindow* MyWindow;
extern TSetSizeWin* SetSizeWin;
extern TFormatWin* FormatWin;
extern TAskTextWin* AskTextWin;
extern TSortWin* SortWin;
extern TSearchWin* SearchWin;
extern TInsertCellsWin* InsertCellsWin;
extern TTableWin* TableWin;
// The dialog windows in their order; forgetting leaves their freeing to their owner.
void CreateDialogWindows();
void ForgetDialogWindows();

// Whether a window can be opened: a platform other than the X and Wayland ones is taken as
// is; otherwise the display server named by DISPLAY or WAYLAND_DISPLAY must accept a
// connection. False with the reason when not.
bool DisplayAvailable(std::string& AReason);

// The main window, the dialogs, the application attributes, the first argument loaded, then
// the event loop. Running, when set, is called once from inside the loop with the open main
// window. The exit status: 0 after the loop, 1 when the start-up load failed.
int RunMainBody(const std::vector<std::string>& AArgs, const std::function<void(TMainWindow*)>& Running = {});

// SIGTERM, SIGINT and SIGHUP remove the temporary files of a save under way, then end the
// program as they would have.
void InstallStopHandlers();

// The display check, then the main body with the arguments after the program name.
int OrlaMain(int argc, char** argv);

}  // namespace orla
