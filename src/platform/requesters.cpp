// Message boxes and file requesters of the stand-in.
#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>

#include <cctype>

#include "orla/platform/object.h"
#include "orla/platform/pattern.h"

namespace orla::tk {

namespace {
// A hook that is set answers in place of the dialog, so no window is shown.
RequestHook gRequestHook;
FileRequestHook gFileRequestHook;

// Removes the toolkit's formatting codes: ESC and one letter, ESC "P[...]" / "I[...]" with
// their bracketed argument.
std::string StripFormatting(const std::string& s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '\x1b') {
      out += s[i];
      continue;
    }
    // A lone escape at the very end is dropped.
    if (i + 1 >= s.size()) break;
    char code = s[++i];
    if ((code == 'P' || code == 'I') && i + 1 < s.size() && s[i + 1] == '[') {
      size_t close = s.find(']', i + 1);
      // Goes on after the "]". If the bracket is never closed, the rest of the text is swallowed.
      i = close == std::string::npos ? s.size() : close;
    }
  }
  return out;
}

// Empty pieces are kept, so "A||B" gives three entries and an empty text gives one. The result is
// therefore never empty, which the front() and back() calls on the button list rely on.
std::vector<std::string> SplitButtons(const std::string& s) {
  std::vector<std::string> out;
  size_t start = 0;
  for (;;) {
    size_t bar = s.find('|', start);
    out.push_back(s.substr(start, bar == std::string::npos ? std::string::npos : bar - start));
    if (bar == std::string::npos) break;
    start = bar + 1;
  }
  return out;
}

// Drops the first "_" that has a character after it and keeps later ones: "_Save_as" becomes
// "Save_as", and "a_" stays as it is.
std::string WithoutShortcutMark(const std::string& s) {
  std::string out;
  bool marked = false;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '_' && !marked && i + 1 < s.size()) {
      marked = true;
      continue;
    }
    out += s[i];
  }
  return out;
}
}  // namespace

QString LabelText(const std::string& text, bool shortcuts) {
  std::string plain = StripFormatting(text);
  QString q = QString::fromUtf8(plain.data(), static_cast<qsizetype>(plain.size()));
  if (!shortcuts) return q;
  // Ampersands are doubled before the mark is turned into one, or the mark itself would be
  // doubled: "_R&D" becomes "&R&&D".
  q.replace('&', QStringLiteral("&&"));
  qsizetype mark = q.indexOf('_');
  if (mark >= 0 && mark + 1 < q.size()) q.replace(mark, 1, QStringLiteral("&"));
  return q;
}

// Buttons are numbered from 1, except the last, which is 0: three buttons give 1, 2, 0, and a
// single button gives 0. An index out of range also counts as the last button.
int32_t RequestResult(int32_t index, int32_t count) {
  if (index < 0 || index >= count - 1) return 0;
  return index + 1;
}

void SetRequestHook(RequestHook hook) { gRequestHook = std::move(hook); }
void SetFileRequestHook(FileRequestHook hook) { gFileRequestHook = std::move(hook); }

int32_t MUI_RequestA(Object* app, Object* win, uint32_t, const char* title, const char* buttons,
                     const char* text) {
  EnsureQtApplication();
  RequestInfo info;
  info.title = title ? title : "";
  info.text = text ? text : "";
  info.shownText = StripFormatting(info.text);
  // The hook sees button names without the mark, while the message box below makes its own labels
  // from the same texts, so both lists have the same order and length.
  for (const auto& b : SplitButtons(buttons ? buttons : "OK")) info.buttons.push_back(WithoutShortcutMark(b));
  info.hasApp = app != nullptr;
  info.hasWindow = win != nullptr;
  const auto count = static_cast<int32_t>(info.buttons.size());
  if (gRequestHook) return RequestResult(gRequestHook(info), count);

  QMessageBox box(win ? ObjectWidget(win) : nullptr);
  box.setWindowModality(Qt::ApplicationModal);
  box.setWindowTitle(QString::fromStdString(info.title));
  // Keeps Qt from reading a text that contains tags as rich text.
  box.setTextFormat(Qt::PlainText);
  box.setText(QString::fromUtf8(info.shownText.data(), static_cast<qsizetype>(info.shownText.size())));
  std::vector<QPushButton*> order;
  for (const auto& b : SplitButtons(buttons ? buttons : "OK"))
    order.push_back(box.addButton(LabelText(b, true), QMessageBox::AcceptRole));
  // Return and Space press the first button (it has the focus); Escape the last one, which
  // is the answer that changes nothing ("Cancel", "No", "OK").
  box.setDefaultButton(order.front());
  box.setEscapeButton(order.back());
  box.exec();
  // The buttons share one role, so the answer is found by comparing the clicked button's pointer
  // with the order of creation.
  for (int32_t i = 0; i < count; ++i)
    if (box.clickedButton() == order[static_cast<size_t>(i)]) return RequestResult(i, count);
  return 0;  // closed without a button: the last button's answer
}

// ---- File requesters ----------------------------------------------------------------------------

static void ApplyAslTags(FileRequester* req, const TagItem* tags) {
  // Texts are copied into the requester, and a null text becomes an empty one. Fields whose tag is
  // missing keep their value, so settings from the allocation or an earlier request still hold in
  // the next one.
  auto str = [](IPTR v) { return v ? std::string(reinterpret_cast<const char*>(v)) : std::string(); };
  for (const TagItem* t = tags; t && t->ti_Tag != TAG_DONE; ++t) {
    switch (t->ti_Tag) {
      case ASLFR_TitleText: req->title = str(t->ti_Data); break;
      case ASLFR_Window: req->window = reinterpret_cast<void*>(t->ti_Data); break;
      case ASLFR_InitialFile: req->initialFile = str(t->ti_Data); break;
      case ASLFR_InitialDrawer: req->initialDrawer = str(t->ti_Data); break;
      case ASLFR_InitialPattern: req->pattern = str(t->ti_Data); break;
      case ASLFR_DoSaveMode: req->saveMode = t->ti_Data != 0; break;
      case ASLFR_DoMultiSelect: req->multiSelect = t->ti_Data != 0; break;
      case ASLFR_DoPatterns: req->doPatterns = t->ti_Data != 0; break;
      case ASLFR_IntuiMsgFunc: req->intuiMsgFunc = reinterpret_cast<Hook*>(t->ti_Data); break;
      // The filters are copied from the caller's list. A null list clears them.
      case ASLFR_FilterList:
        if (const auto* f = reinterpret_cast<const FileFilters*>(t->ti_Data)) req->filters = *f;
        else req->filters.clear();
        break;
      case ASLFR_InitialFilter: req->initialFilter = static_cast<int32_t>(t->ti_Data); break;
      default: break;
    }
  }
}

// The caller owns the result and gives it back through MUI_FreeAslRequest. Other requester types
// yield null.
FileRequester* MUI_AllocAslRequest(uint32_t type, const TagItem* tags) {
  if (type != ASL_FileRequest) return nullptr;
  auto* req = new FileRequester;
  ApplyAslTags(req, tags);
  return req;
}

void MUI_FreeAslRequest(FileRequester* req) { delete req; }

// Runs the request with the requester's stored settings, updated by the tags. Returns 1 with the
// rf_ fields filled, or 0 with those fields left as they were; the settings from the tags stay
// changed in both cases.
IPTR MUI_AslRequest(FileRequester* req, const TagItem* tags) {
  if (!req) return 0;
  EnsureQtApplication();
  ApplyAslTags(req, tags);
  FileRequestInfo info;
  info.title = req->title;
  info.drawer = ExpandDrawer(req->initialDrawer);
  info.file = req->initialFile;
  info.pattern = req->doPatterns ? req->pattern : std::string();
  info.saveMode = req->saveMode;
  // Saving writes to one name, so multiple selection is ignored in save mode.
  info.multiSelect = req->multiSelect && !req->saveMode;
  info.filters = req->filters;
  // An index outside the list falls back to 0. This keeps names[info.filter] below in range, as
  // names gets one entry per filter.
  info.filter = req->initialFilter >= 0 && size_t(req->initialFilter) < req->filters.size() ? req->initialFilter : 0;

  FileRequestAnswer answer;
  if (gFileRequestHook) {
    answer = gFileRequestHook(info);
  } else {
    QFileDialog dialog(static_cast<QWidget*>(req->window), QString::fromStdString(info.title),
                       QString::fromStdString(info.drawer));
    dialog.setWindowModality(Qt::ApplicationModal);
    dialog.setAcceptMode(info.saveMode ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dialog.setFileMode(info.saveMode      ? QFileDialog::AnyFile
                       : info.multiSelect ? QFileDialog::ExistingFiles
                                          : QFileDialog::ExistingFile);
    // A malformed pattern shows all files. Several globs are joined with spaces, the form Qt
    // expects between the parentheses of a name filter: "#?.(ods|csv)" gives "*.ods *.csv".
    auto globs = [](const std::string& pattern) {
      auto fp = FilePattern::Parse(pattern);
      return fp ? fp->NameFilters().join(' ') : QStringLiteral("*");
    };
    QStringList names;
    for (const FileFilter& f : info.filters)
      names << QString::fromStdString(f.label) + " (" + globs(f.pattern) + ")";
    if (!names.empty()) {
      dialog.setNameFilters(names);
      dialog.selectNameFilter(names[info.filter]);
    } else if (!info.pattern.empty()) {
      dialog.setNameFilter(globs(info.pattern));
    }
    // A bare name gets the extension of the type shown, and the overwrite question is asked
    // for the name that is written.
    auto suffixFor = [&](const QString& filter) {
      // Maps the dialog's filter text back to its position in the filter list. A text that is not
      // in the list gives no suffix.
      const qsizetype i = names.indexOf(filter);
      return i < 0 ? QString() : QString::fromStdString(FilterSuffix(info.filters[size_t(i)].pattern));
    };
    if (info.saveMode) {
      // Set once for the filter shown at the start, since the signal connected below reports later
      // changes.
      dialog.setDefaultSuffix(suffixFor(dialog.selectedNameFilter()));
      QObject::connect(&dialog, &QFileDialog::filterSelected, &dialog,
                       [&](const QString& f) { dialog.setDefaultSuffix(suffixFor(f)); });
    }
    if (!info.file.empty()) dialog.selectFile(QString::fromStdString(info.file));
    if (dialog.exec() == QDialog::Accepted) {
      // The chosen paths, not the folder the dialog shows: a name may come with its folder.
      std::vector<std::string> paths;
      for (const QString& f : dialog.selectedFiles()) paths.push_back(f.toStdString());
      answer = AnswerForPaths(paths);
      // The user may have changed the filter in the dialog, so the index is looked up again from
      // its text.
      if (!names.empty()) answer.filter = static_cast<int32_t>(names.indexOf(dialog.selectedNameFilter()));
    }
  }
  if (!answer.ok) return 0;
  req->rf_Drawer = answer.drawer;
  req->rf_File = answer.files.empty() ? std::string() : answer.files.front();
  req->rf_ArgList = answer.files;
  // -1 tells the caller that no filter applies, which is also the result when the requester has no
  // filters.
  req->rf_Filter = answer.filter >= 0 && size_t(answer.filter) < req->filters.size() ? answer.filter : -1;
  return 1;
}

// The first path's folder becomes the drawer. Files in it are returned as bare names, others with
// their full path: /a/x, /a/y and /b/z give drawer /a and the files x, y and /b/z.
FileRequestAnswer AnswerForPaths(const std::vector<std::string>& paths) {
  FileRequestAnswer answer;
  if (paths.empty()) return answer;
  answer.ok = true;
  const QFileInfo first(QString::fromStdString(paths.front()));
  const QString drawer = first.absolutePath();
  answer.drawer = drawer.toStdString();
  for (const std::string& p : paths) {
    const QFileInfo f(QString::fromStdString(p));
    answer.files.push_back(f.absolutePath() == drawer ? f.fileName().toStdString() : f.absoluteFilePath().toStdString());
  }
  return answer;
}

// Accepts just "#?." followed by letters, digits or "_": "#?.ods" gives "ods", while
// "#?.(ods|csv)" and "#?." give an empty text, meaning no suffix.
std::string FilterSuffix(const std::string& pattern) {
  const std::string prefix = "#?.";
  if (pattern.compare(0, prefix.size(), prefix) != 0 || pattern.size() == prefix.size()) return {};
  const std::string ext = pattern.substr(prefix.size());
  // The cast matters because isalnum is undefined for negative values, which bytes above 127 have
  // where char is signed.
  for (char c : ext)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_') return {};
  return ext;
}

}  // namespace orla::tk
