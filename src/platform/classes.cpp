// The built-in classes of the stand-in and the Qt widgets that show them.
#include <QAbstractButton>
#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QCursor>
#include <QGuiApplication>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QScreen>
#include <QScrollBar>
#include <QSlider>
#include <QStackedLayout>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <QValidator>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>

#include "orla/platform/graphics.h"
#include "orla/platform/object.h"

namespace orla::tk {

// Declared outside the unnamed namespace because it is defined elsewhere; inside, the name would
// mean a different, local function. WindowClass::Accept asks it before a window is built or shown.
bool RefuseWindowOpen();

namespace {

// The length is passed along, so a zero byte within the string does not end it.
QString Q(const std::string& s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }
std::string S(const QString& q) { return q.toUtf8().toStdString(); }
// Turns an attribute value into a C string, with a null value read as the empty string, so that
// callers can hand it straight to LabelText.
const char* CStr(IPTR v) { return v ? reinterpret_cast<const char*>(v) : ""; }
Object* Obj(IPTR v) { return reinterpret_cast<Object*>(v); }

// Signed on purpose: for a group without members, Members(obj) - 1 must be -1 and not a huge
// unsigned number.
int32_t Members(const Object* obj) { return static_cast<int32_t>(obj->members.size()); }

QStringList EntryTexts(IPTR array);

// ---- Area: what every visible object shares ------------------------------------------------------

class AreaClass : public ClassImpl {
 public:
  using ClassImpl::ClassImpl;

  // Carries a stored attribute over to the widget. The widget is used unchecked, so it must exist
  // by now; ApplyAll returns early without one. Sizes of 0 or less are skipped and leave the
  // widget its own size.
  void Apply(Object* obj, uint32_t attr) const override {
    QWidget* w = obj->widget;
    switch (attr) {
      case MUIA_Disabled: w->setEnabled(!obj->Value(attr)); break;
      case MUIA_ShowMe: w->setVisible(obj->Value(attr, 1) != 0); break;
      case MUIA_ShortHelp: w->setToolTip(Q(obj->String(attr))); break;
      case MUIA_FixWidth: if (obj->Value(attr) > 0) w->setFixedWidth(int(obj->Value(attr))); break;
      case MUIA_FixHeight: if (obj->Value(attr) > 0) w->setFixedHeight(int(obj->Value(attr))); break;
      case MUIA_MaxWidth: if (obj->Value(attr) > 0) w->setMaximumWidth(int(obj->Value(attr))); break;
      case MUIA_MaxHeight: if (obj->Value(attr) > 0) w->setMaximumHeight(int(obj->Value(attr))); break;
      // The attribute is a sample text, measured in the widget's font with 8 pixels added for the
      // border. For the height below the text itself does not matter, one line of the font does.
      case MUIA_FixWidthTxt:
        w->setFixedWidth(w->fontMetrics().horizontalAdvance(Q(obj->String(attr))) + 8);
        break;
      case MUIA_FixHeightTxt: w->setFixedHeight(w->fontMetrics().height() + 6); break;
      case MUIA_Selected:
        if (auto* b = qobject_cast<QAbstractButton*>(w)) b->setChecked(obj->Value(attr) != 0);
        break;
      default: break;
    }
  }

  // Answers true when the attribute was handled and storage filled in. Geometry comes from the
  // live widget, or 0 before one is built; state such as Selected comes from the stored
  // attributes.
  bool Get(Object* obj, uint32_t attr, IPTR* storage) const override {
    QWidget* w = obj->widget;
    switch (attr) {
      // Edges count from the window's outer corner, as the window's own edges do, so that
      // window edge + gadget edge is where the gadget lies on the screen.
      case MUIA_LeftEdge: case MUIA_TopEdge: {
        if (!w) {
          *storage = 0;
          return true;
        }
        const QWidget* top = w->window();
        // mapTo counts from the client area's corner; the second term adds the title bar and
        // border. A gadget at (10, 20) in a window whose frame is 1 pixel wide at the left and 24
        // high at the top answers (11, 44).
        const QPoint at = w->mapTo(top, QPoint(0, 0)) + (top->geometry().topLeft() - top->frameGeometry().topLeft());
        *storage = attr == MUIA_LeftEdge ? at.x() : at.y();
        return true;
      }
      case MUIA_Width: *storage = w ? w->width() : 0; return true;
      case MUIA_Height: *storage = w ? w->height() : 0; return true;
      case MUIA_WindowObject: {
        // The search starts at the object itself, so a window answers with itself, and an object
        // under no window with 0.
        Object* o = obj;
        while (o && !o->impl->IsA("Window.mui")) o = o->owner;
        *storage = reinterpret_cast<IPTR>(o);
        return true;
      }
      // A margin that was not set or is negative reads as 0.
      case MUIA_InnerLeft: case MUIA_InnerTop: case MUIA_InnerRight: case MUIA_InnerBottom:
        *storage = obj->Value(attr, 0) >= 0 ? obj->Value(attr, 0) : 0;
        return true;
      case MUIA_Selected: case MUIA_Pressed: case MUIA_Disabled: case MUIA_CycleChain:
        *storage = obj->Value(attr);
        return true;
      case MUIA_ShowMe:
        *storage = obj->Value(attr, 1);
        return true;
      default: return ClassImpl::Get(obj, attr, storage);
    }
  }

  QWidget* Build(Object* obj, QWidget* parent) const override {
    auto* w = new QWidget(parent);
    // Without a minimum a bare framed widget has no size of its own and a layout could shrink it
    // to nothing.
    if (obj->Value(MUIA_Frame)) w->setMinimumSize(4, 4);
    return w;
  }

  IPTR Method(Object* obj, Msg msg) const override {
    // AreaMethod answers -1 for a method it does not handle, which then goes on to the superclass.
    // A method it does handle must therefore not return -1 as its result.
    IPTR r = AreaMethod(obj, msg);
    return r == -1 ? ClassImpl::Method(obj, msg) : r;
  }
};

// ---- Groups -------------------------------------------------------------------------------------

struct GroupState : ClassState {
  // How many InitChange calls still wait for their ExitChange. While it is above 0, adding and
  // removing members does not lay the group out again.
  int changeDepth = 0;
};

GroupState* GroupData(Object* obj) {
  if (!obj->state) obj->state = std::make_unique<GroupState>();
  return static_cast<GroupState*>(obj->state.get());
}

// The share of the room an object gets in its group's direction: its weight for that direction
// scaled by its general weight in percent. Weights 50 and 50 give 25. The division truncates, so 5
// and 10 give 0, which Relayout treats as a fixed size.
int Stretch(Object* child, bool horiz) {
  IPTR w = child->Value(horiz ? MUIA_HorizWeight : MUIA_VertWeight, 100);
  IPTR all = child->Value(MUIA_Weight, 100);
  return int(std::max<IPTR>(0, w * all / 100));
}

// Whether an object can take more room than it needs along a direction, as the toolkit
// decides: labels, buttons, string gadgets and images keep their height; a row is as tall as
// its least growable member (so a row of buttons with a spacer stays a row); a column grows
// when any member does; spacers, lists and drawing panels grow. Weights share out only the
// room that growable objects can take, so a grid beside a toolbar gets the window's height.
bool Grows(const Object* obj, bool horiz) {
  const ClassImpl* impl = obj->impl;
  if (!impl) return true;
  // A fixed size comes before the class rules below: such an object takes no spare room whatever
  // its weight.
  if (obj->Value(horiz ? MUIA_FixWidth : MUIA_FixHeight) > 0 || obj->Has(horiz ? MUIA_FixWidthTxt : MUIA_FixHeightTxt))
    return false;
  // These classes, and Cycle and Radio after them, have Group as their superclass in the registry,
  // so they are settled before the Group branch, which would judge them by their members.
  if (impl->IsA("Listview.mui") || impl->IsA("Virtgroup.mui") || impl->IsA("Scrollgroup.mui") ||
      impl->IsA("Coloradjust.mui"))
    return true;
  if (impl->IsA("Cycle.mui") || impl->IsA("Radio.mui")) return horiz;
  if (impl->IsA("Group.mui")) {
    const bool rows = obj->Value(MUIA_Group_Horiz) != 0;
    const bool grid = obj->Value(MUIA_Group_Columns) > 0 || obj->Value(MUIA_Group_Rows) > 0 ||
                      obj->Value(MUIA_Group_PageMode) != 0;
    bool any = false, all = true, seen = false;
    for (const Object* m : obj->members) {
      // A hidden member takes no room, so it has no say in whether the group grows.
      if (!m->Value(MUIA_ShowMe, 1)) continue;
      const bool g = Grows(m, horiz);
      any = any || g;
      all = all && g;
      seen = true;
    }
    // A group with nothing visible in it acts as a spacer.
    if (!seen) return true;
    // rows == horiz is true when the question is about the direction the members are lined up in.
    // There one growable member is enough; across it all must grow. Grids and page groups need one
    // growable member in either direction.
    return (grid || rows == horiz) ? any : all;
  }
  if (impl->IsA("Text.mui") || impl->IsA("Image.mui") || impl->IsA("Prop.mui")) return false;
  if (impl->IsA("String.mui")) return horiz;
  return true;
}

class GroupClass : public AreaClass {
 public:
  using AreaClass::AreaClass;

  IPTR Accept(Object* obj, uint32_t attr, IPTR value) const override {
    // Keeps the page within the members: page 5 of 3 becomes 2 and -1 becomes 0. For an empty
    // group the upper limit is -1, and the outer max still makes it 0.
    if (attr == MUIA_Group_ActivePage) return std::max<IPTR>(0, std::min<IPTR>(value, Members(obj) - 1));
    return value;
  }

  void Apply(Object* obj, uint32_t attr) const override {
    auto* layout = obj->widget->layout();
    switch (attr) {
      case MUIA_Group_ActivePage:
        // Takes effect in page mode only, as the other layouts are not stacked and the cast gives
        // null.
        if (auto* st = qobject_cast<QStackedLayout*>(layout)) st->setCurrentIndex(int(obj->Value(attr)));
        break;
      case MUIA_Group_Spacing: case MUIA_Group_HorizSpacing: case MUIA_Group_VertSpacing:
        if (layout && obj->Value(attr) >= 0) layout->setSpacing(int(obj->Value(attr)));
        break;
      // The cell of each member follows from these counts, so a changed count means building the
      // layout anew.
      case MUIA_Group_Columns: case MUIA_Group_Rows: Relayout(obj); break;
      default: AreaClass::Apply(obj, attr);
    }
  }

  bool Get(Object* obj, uint32_t attr, IPTR* storage) const override {
    if (attr == MUIA_Group_ActivePage) {
      *storage = obj->Value(attr);
      return true;
    }
    return AreaClass::Get(obj, attr, storage);
  }

  // InitChange and ExitChange nest. With depth 2 the first exit changes nothing visible and the
  // second lays the group out once. An exit without a matching init is ignored, so the depth does
  // not go below 0.
  IPTR Method(Object* obj, Msg msg) const override {
    switch (static_cast<uint32_t>(msg[0])) {
      case MUIM_Group_InitChange: ++GroupData(obj)->changeDepth; return 1;
      case MUIM_Group_ExitChange:
        if (GroupData(obj)->changeDepth > 0 && --GroupData(obj)->changeDepth == 0) Relayout(obj);
        return 1;
      case OM_ADDMEMBER:
      case OM_REMMEMBER: {
        // The superclass changes the member list first; laying out before that would work from the
        // old list. Outside an InitChange bracket each added or removed member causes a layout of
        // its own.
        IPTR r = AreaClass::Method(obj, msg);
        if (GroupData(obj)->changeDepth == 0) Relayout(obj);
        return r;
      }
      default: return AreaClass::Method(obj, msg);
    }
  }

  // The bare widget without a layout: a titled box when there is a frame title, else a plain
  // widget. Radio and Coloradjust call it too and then install their own layout.
  virtual QWidget* Container(Object* obj, QWidget* parent) const {
    std::string title = obj->String(MUIA_FrameTitle);
    if (!title.empty()) return new QGroupBox(LabelText(title, false), parent);
    return new QWidget(parent);
  }

  QWidget* Build(Object* obj, QWidget* parent) const override {
    QWidget* w = Container(obj, parent);
    // Relayout reads obj->widget and returns at once when it is null, so the widget is stored here
    // before EnsureWidget does so.
    obj->widget = w;
    Relayout(obj);
    return w;
  }

  // Puts the members' widgets into a fresh layout, in member order.
  virtual void Relayout(Object* obj) const {
    QWidget* w = obj->widget;
    if (!w) return;
    // Members get their widgets before any layout is built, because the branches below use
    // m->widget directly.
    for (Object* m : obj->members) EnsureWidget(m, w);
    // Qt does not replace a layout that is already installed, so the old one has to go first. The
    // member widgets are children of w and not of the layout, so they survive it.
    delete w->layout();
    const bool horiz = obj->Value(MUIA_Group_Horiz) != 0;
    const int cols = int(obj->Value(MUIA_Group_Columns)), rows = int(obj->Value(MUIA_Group_Rows));
    QLayout* layout = nullptr;
    if (obj->Value(MUIA_Group_PageMode)) {
      auto* st = new QStackedLayout;
      for (Object* m : obj->members) st->addWidget(m->widget);
      if (!obj->members.empty()) st->setCurrentIndex(int(obj->Value(MUIA_Group_ActivePage)));
      layout = st;
    } else if (cols > 0 || rows > 0) {
      auto* grid = new QGridLayout;
      int i = 0;
      for (Object* m : obj->members) {
        // With 3 columns, member 4 goes to row 1, column 1. With 2 rows and no columns the grid
        // fills downwards, and member 3 goes to row 1, column 1. When both are set, the columns
        // decide.
        int r = cols > 0 ? i / cols : i % rows, c = cols > 0 ? i % cols : i / rows;
        grid->addWidget(m->widget, r, c);
        ++i;
      }
      layout = grid;
    } else {
      auto* box = horiz ? static_cast<QBoxLayout*>(new QHBoxLayout) : new QVBoxLayout;
      for (Object* m : obj->members) {
        const int s = Stretch(m, horiz);
        // A member that cannot grow gets stretch 0, so its weight does not take room from the
        // others.
        box->addWidget(m->widget, Grows(m, horiz) ? s : 0);
        // Stretch 0 alone would still let Qt widen the widget when no other member takes the room.
        // A weight of 0 therefore also fixes it at its preferred size in the group's direction.
        if (s == 0) {
          QSizePolicy p = m->widget->sizePolicy();
          if (horiz) p.setHorizontalPolicy(QSizePolicy::Fixed); else p.setVerticalPolicy(QSizePolicy::Fixed);
          m->widget->setSizePolicy(p);
        }
      }
      layout = box;
    }
    layout->setContentsMargins(2, 2, 2, 2);
    // The default of -1 means that no spacing was asked for and the style's own is kept; 0 is a
    // real request for none.
    if (obj->Value(MUIA_Group_Spacing, -1) >= 0) layout->setSpacing(int(obj->Value(MUIA_Group_Spacing)));
    w->setLayout(layout);
    // Qt hides a widget when its parent changes, and a child made under a window already on screen
    // starts hidden, so members must be shown explicitly. Those with MUIA_ShowMe off stay hidden.
    for (Object* m : obj->members)
      if (m->Value(MUIA_ShowMe, 1)) m->widget->show();
  }
};

// ---- Rectangle, text, buttons -------------------------------------------------------------------

class RectangleClass : public AreaClass {
 public:
  using AreaClass::AreaClass;
  // A bar is drawn as a line frame; with both bars set the vertical one wins, being set last. With
  // neither, the widget expands in both directions and acts as a spacer.
  QWidget* Build(Object* obj, QWidget* parent) const override {
    auto* f = new QFrame(parent);
    if (obj->Value(MUIA_Rectangle_HBar)) f->setFrameShape(QFrame::HLine);
    if (obj->Value(MUIA_Rectangle_VBar)) f->setFrameShape(QFrame::VLine);
    if (!obj->Value(MUIA_Rectangle_HBar) && !obj->Value(MUIA_Rectangle_VBar))
      f->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    return f;
  }
};

// Presses of button-like widgets: Pressed TRUE at the press, FALSE at its end inside the gadget.
void WireButton(Object* obj, QAbstractButton* b) {
  // Toggle buttons report MUIA_Selected as well as MUIA_Pressed. The initial state is set before
  // the toggled signal is connected, so building the button does not look like a click.
  const bool toggle = obj->Value(MUIA_InputMode) == MUIV_InputMode_Toggle;
  if (toggle) {
    b->setCheckable(true);
    b->setChecked(obj->Value(MUIA_Selected) != 0);
    QObject::connect(b, &QAbstractButton::toggled, [obj](bool on) { Guard([&] { ReportFromWidget(obj, MUIA_Selected, on); }); });
  }
  QObject::connect(b, &QAbstractButton::pressed, [obj] { Guard([&] { ReportFromWidget(obj, MUIA_Pressed, 1); }); });
  QObject::connect(b, &QAbstractButton::clicked, [obj] { Guard([&] { ReportFromWidget(obj, MUIA_Pressed, 0); }); });
}

class TextClass : public AreaClass {
 public:
  using AreaClass::AreaClass;

  // The alignment codes ESC "l", "c", "r" of the text; the last one counts.
  static Qt::Alignment Alignment(Object* obj) {
    // The contents come after the preparse text, so a code in the contents overrides it: ESC "c"
    // in the first and ESC "r" in the second align right. An ESC as the last character has no code
    // after it and is skipped.
    std::string text = obj->String(MUIA_Text_PreParse) + obj->String(MUIA_Text_Contents);
    Qt::Alignment a = Qt::AlignLeft | Qt::AlignVCenter;
    for (size_t i = 0; i + 1 < text.size(); ++i) {
      if (text[i] != '\x1b') continue;
      if (text[i + 1] == 'c') a = Qt::AlignHCenter | Qt::AlignVCenter;
      if (text[i + 1] == 'r') a = Qt::AlignRight | Qt::AlignVCenter;
      if (text[i + 1] == 'l') a = Qt::AlignLeft | Qt::AlignVCenter;
    }
    return a;
  }

  // The text for a label, or with shortcut set the text for a button, where Qt reads "&" as the
  // mark of the access key.
  static QString Shown(Object* obj, bool shortcut) {
    std::string text = obj->String(MUIA_Text_PreParse) + obj->String(MUIA_Text_Contents);
    QString q = LabelText(text, false);
    const char hi = char(obj->Value(MUIA_Text_HiChar));
    if (!shortcut) return q;
    // Real ampersands are doubled first; done after the mark is placed, this would double the mark
    // too. With "_" as the mark, "_Save & Exit" becomes "&Save && Exit".
    q.replace('&', QStringLiteral("&&"));
    if (hi) {
      qsizetype mark = q.indexOf(QChar(hi));
      // The first mark counts, and one at the very end is left as it is, since no letter follows
      // it.
      if (mark >= 0 && mark + 1 < q.size()) q.replace(mark, 1, QStringLiteral("&"));
    }
    return q;
  }

  QWidget* Build(Object* obj, QWidget* parent) const override {
    const IPTR mode = obj->Value(MUIA_InputMode);
    // The input mode decides once, when the widget is built, between a push button and a label.
    // Apply then finds out by a cast which of the two it has.
    if (mode != MUIV_InputMode_None) {
      auto* b = new QPushButton(Shown(obj, true), parent);
      // Return is handled by WindowWidget::keyPressEvent, so Qt's own choice of a default button
      // is switched off.
      b->setAutoDefault(false);
      // A button left out of the cycle chain (a toolbar's) is for the mouse: a click on it leaves
      // the keyboard where it was, with the grid or field the user works in.
      if (!obj->Value(MUIA_CycleChain)) b->setFocusPolicy(Qt::NoFocus);
      WireButton(obj, b);
      return b;
    }
    auto* l = new QLabel(parent);
    // QLabel otherwise guesses the format, and a text that looks like HTML would be shown as
    // markup.
    l->setTextFormat(Qt::PlainText);
    l->setText(Shown(obj, false));
    l->setAlignment(Alignment(obj));
    if (obj->Value(MUIA_Frame) == MUIV_Frame_Text) l->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    return l;
  }

  void Apply(Object* obj, uint32_t attr) const override {
    // Either attribute changes the whole shown text, since both are joined, and the alignment
    // codes may sit in either one.
    if (attr == MUIA_Text_Contents || attr == MUIA_Text_PreParse) {
      if (auto* b = qobject_cast<QPushButton*>(obj->widget)) b->setText(Shown(obj, true));
      if (auto* l = qobject_cast<QLabel*>(obj->widget)) {
        l->setText(Shown(obj, false));
        l->setAlignment(Alignment(obj));
      }
      return;
    }
    AreaClass::Apply(obj, attr);
  }
};

// ---- String ---------------------------------------------------------------------------------------

class CharsValidator : public QValidator {
 public:
  CharsValidator(QString accept, QString reject, QObject* parent)
      : QValidator(parent), accept_(std::move(accept)), reject_(std::move(reject)) {}
  // Refuses an edit as soon as one character is not allowed. An empty accept list allows all
  // characters, and the reject list applies in both cases: with "0123456789" accepted and "0"
  // rejected, "12" passes and "10" does not. No state between valid and invalid is reported, so
  // the rule must make sense for half-typed text.
  State validate(QString& input, int&) const override {
    for (QChar c : input) {
      if (!accept_.isEmpty() && !accept_.contains(c)) return Invalid;
      if (reject_.contains(c)) return Invalid;
    }
    return Acceptable;
  }

 private:
  QString accept_, reject_;
};

class StringClass : public AreaClass {
 public:
  using AreaClass::AreaClass;

  // The number is kept as text in the contents, which is where Get reads it from and what Apply
  // shows for either attribute.
  IPTR Accept(Object* obj, uint32_t attr, IPTR value) const override {
    if (attr == MUIA_String_Integer) {
      // The integer is shown as the contents.
      obj->Store(MUIA_String_Contents, reinterpret_cast<IPTR>(std::to_string(value).c_str()));
    }
    return value;
  }

  bool Get(Object* obj, uint32_t attr, IPTR* storage) const override {
    if (attr == MUIA_String_Integer) {
      // Saturated to 32 bits: a long digit string must not wrap to a small number.
      long long v = std::strtoll(obj->String(MUIA_String_Contents).c_str(), nullptr, 10);
      // The text "99999999999" gives 2147483647 and "12abc" gives 12. An empty text or one without
      // leading digits gives 0.
      v = std::clamp<long long>(v, INT32_MIN, INT32_MAX);
      *storage = static_cast<IPTR>(static_cast<int32_t>(v));
      return true;
    }
    if (attr == MUIA_String_Contents && !obj->Has(attr)) obj->Store(attr, 0);
    return AreaClass::Get(obj, attr, storage);
  }

  // The text field; with entries to choose from it is the editable part of a drop-down box.
  static QLineEdit* Line(QWidget* w) {
    if (auto* e = qobject_cast<QLineEdit*>(w)) return e;
    if (auto* c = qobject_cast<QComboBox*>(w)) return c->lineEdit();
    return nullptr;
  }

  // Choosing an entry is typing it and Return; the box's own matching of typed text to its
  // entries is kept from choosing a second time (its index follows the text).
  static QWidget* BuildPopup(Object* obj, QWidget* parent) {
    auto* c = new QComboBox(parent);
    c->setEditable(true);
    c->setInsertPolicy(QComboBox::NoInsert);
    // What is typed stays as typed: "1" is not completed to "10".
    c->setCompleter(nullptr);
    c->setMaxVisibleItems(20);
    c->addItems(EntryTexts(obj->Value(MUIA_String_Popup)));
    // No entry is chosen at first; Build puts the stored contents into the field afterwards.
    c->setCurrentIndex(-1);
    // Qt sends activated for a choice by the user, not for setCurrentIndex, so Apply can move the
    // index without an acknowledgement being reported.
    QObject::connect(c, qOverload<int>(&QComboBox::activated), [obj, c](int i) {
      if (c->property("orla_typed").toBool()) return;
      // A copy of its own, because its address is handed to the report below and must stay valid
      // until that returns.
      const std::string text = S(c->itemText(i));
      Guard([&] {
        c->lineEdit()->setText(Q(text));
        // The contents are reported before the acknowledgement, so whoever reacts to the
        // acknowledgement reads the new text. The acknowledgement passes the stored contents and
        // not the local copy.
        ReportFromWidget(obj, MUIA_String_Contents, reinterpret_cast<IPTR>(text.c_str()));
        ReportFromWidget(obj, MUIA_String_Acknowledge, obj->Value(MUIA_String_Contents));
      });
    });
    return c;
  }

  QWidget* Build(Object* obj, QWidget* parent) const override {
    QWidget* w = obj->Value(MUIA_String_Popup) ? BuildPopup(obj, parent) : new QLineEdit(parent);
    QLineEdit* e = Line(w);
    e->setText(Q(obj->String(MUIA_String_Contents)));
    IPTR maxLen = obj->Value(MUIA_String_MaxLen, 80);
    // One character fewer than the attribute says: the default of 80 lets 79 be typed. Values of 1
    // or less leave Qt's own limit in place.
    if (maxLen > 1) e->setMaxLength(int(maxLen - 1));
    if (obj->Value(MUIA_String_Secret)) e->setEchoMode(QLineEdit::Password);
    IPTR fmt = obj->Value(MUIA_String_Format);
    e->setAlignment(fmt == 1 ? Qt::AlignRight : fmt == 2 ? Qt::AlignHCenter : Qt::AlignLeft);
    SetValidator(obj, e);
    // textEdited comes from typing and not from setText, so text that Apply puts into the field is
    // not reported back.
    QObject::connect(e, &QLineEdit::textEdited, [obj](const QString& t) {
      Guard([&] { ReportFromWidget(obj, MUIA_String_Contents, reinterpret_cast<IPTR>(S(t).c_str())); });
    });
    QObject::connect(e, &QLineEdit::returnPressed, [obj, e, w] {
      // The drop-down box may take Return as the choice of the entry typed, within this key's
      // handling: that is this acknowledgement.
      if (w != e) {
        // The box passes a Return its field left unused back to the field: one key, one report.
        if (w->property("orla_typed").toBool()) return;
        // The mark stays up until control is back in the event loop, where the timer clears it. An
        // activated signal sent by the box during the same key press sees it and stays silent; the
        // next Return counts again.
        w->setProperty("orla_typed", true);
        QTimer::singleShot(0, w, [w] { w->setProperty("orla_typed", false); });
      }
      Guard([&] {
        ReportFromWidget(obj, MUIA_String_Acknowledge, obj->Value(MUIA_String_Contents));
        if (obj->Value(MUIA_String_AdvanceOnCR)) if (QWidget* next = e->nextInFocusChain()) next->setFocus(Qt::TabFocusReason);
      });
    });
    return w;
  }

  static void SetValidator(Object* obj, QLineEdit* e) {
    std::string a = obj->String(MUIA_String_Accept), r = obj->String(MUIA_String_Reject);
    // QLineEdit does not delete a replaced validator, so the old one is deleted here. The new one
    // has the field as parent and goes away with it. With both lists empty the field has no
    // validator.
    delete e->validator();
    e->setValidator(a.empty() && r.empty() ? nullptr : new CharsValidator(Q(a), Q(r), e));
  }

  void Apply(Object* obj, uint32_t attr) const override {
    QLineEdit* e = Line(obj->widget);
    switch (attr) {
      case MUIA_String_Contents: case MUIA_String_Integer:
        // A drop-down box's index first: choosing no entry would clear the text.
        if (auto* c = qobject_cast<QComboBox*>(obj->widget)) c->setCurrentIndex(c->findText(Q(obj->String(MUIA_String_Contents))));
        // The text is set even when an entry matched, which also puts back a text that is in no
        // entry, after the index became -1.
        if (e) e->setText(Q(obj->String(MUIA_String_Contents)));
        break;
      case MUIA_String_Accept: case MUIA_String_Reject:
        if (e) SetValidator(obj, e);
        break;
      case MUIA_String_SelectAll:
        if (e) e->selectAll();
        break;
      case MUIA_String_Popup:
        // New entries for a drop-down box; the text stays as it is.
        if (auto* c = qobject_cast<QComboBox*>(obj->widget)) {
          // Clearing the box empties its field as well, so the text is saved first and put back
          // last. With the signals blocked the refill does not look like a choice.
          const QString text = e ? e->text() : QString();
          const QSignalBlocker block(c);
          c->clear();
          c->addItems(EntryTexts(obj->Value(MUIA_String_Popup)));
          c->setCurrentIndex(c->findText(text));
          if (e) e->setText(text);
        }
        break;
      default: AreaClass::Apply(obj, attr);
    }
  }
};

// ---- Prop and scroll bar -------------------------------------------------------------------------

class PropClass : public AreaClass {
 public:
  using AreaClass::AreaClass;

  // The highest first line that still fills the view: 100 entries with 20 visible give 80. When
  // everything fits, 10 entries with 20 visible, it is 0.
  static IPTR MaxFirst(Object* obj) {
    return std::max<IPTR>(0, obj->Value(MUIA_Prop_Entries) - std::max<IPTR>(obj->Value(MUIA_Prop_Visible), 0));
  }

  // The limit for First depends on the entries and visible lines as stored at this moment, so
  // these should be set before a First that needs them.
  IPTR Accept(Object* obj, uint32_t attr, IPTR value) const override {
    if (attr == MUIA_Prop_First) return std::max<IPTR>(0, std::min(value, MaxFirst(obj)));
    if (attr == MUIA_Prop_Entries || attr == MUIA_Prop_Visible) return std::max<IPTR>(0, value);
    return value;
  }

  // Either attribute makes the bar horizontal; Scrollgroup creates its horizontal bar with
  // MUIA_Group_Horiz.
  bool Horizontal(Object* obj) const { return obj->Value(MUIA_Prop_Horiz) || obj->Value(MUIA_Group_Horiz); }

  QWidget* Build(Object* obj, QWidget* parent) const override {
    auto* s = new QScrollBar(Horizontal(obj) ? Qt::Horizontal : Qt::Vertical, parent);
    // Before the signal is connected, so that the starting position is not reported as a scroll.
    Sync(obj, s);
    QObject::connect(s, &QScrollBar::valueChanged, [obj](int v) { Guard([&] { ReportFromWidget(obj, MUIA_Prop_First, v); }); });
    return s;
  }

  // Copies the three attributes to the bar with its signals blocked, since otherwise the new range
  // or value would come back as a scroll by the user. The range goes first: a value of 150 set
  // while the maximum is still 99 would be cut to 99.
  static void Sync(Object* obj, QScrollBar* s) {
    QSignalBlocker block(s);
    s->setRange(0, int(MaxFirst(obj)));
    s->setPageStep(int(std::max<IPTR>(1, obj->Value(MUIA_Prop_Visible))));
    s->setValue(int(obj->Value(MUIA_Prop_First)));
  }

  void Apply(Object* obj, uint32_t attr) const override {
    if (attr == MUIA_Prop_First || attr == MUIA_Prop_Entries || attr == MUIA_Prop_Visible) {
      // Fewer entries or a larger view can leave First beyond the end, so it is limited again. At
      // First 80, going from 100 to 50 entries with 20 visible gives 30.
      if (attr != MUIA_Prop_First) obj->Store(MUIA_Prop_First, Accept(obj, MUIA_Prop_First, obj->Value(MUIA_Prop_First)));
      if (auto* s = qobject_cast<QScrollBar*>(obj->widget)) Sync(obj, s);
      return;
    }
    AreaClass::Apply(obj, attr);
  }
};

// ---- List ---------------------------------------------------------------------------------------

struct ListState : ClassState {
  // What Construct returned for each line, in display order. The vector below runs parallel to it,
  // so the two must be inserted into and cleared together.
  std::vector<void*> entries;
  std::vector<bool> owned;  // copied by the built-in construct (freed by the built-in destruct)
  // Becomes null by itself when Qt deletes the tree. The entries do not depend on it: a list can
  // be filled before it is shown.
  QPointer<QTreeWidget> view;
};

ListState* ListData(Object* obj) {
  if (!obj->state) obj->state = std::make_unique<ListState>();
  return static_cast<ListState*>(obj->state.get());
}

int Columns(Object* obj) {
  std::string f = obj->String(MUIA_List_Format);
  // The format has one part per column, separated by commas: "a,b,c" makes 3 columns and an empty
  // format 1.
  return 1 + static_cast<int>(std::count(f.begin(), f.end(), ','));
}

// Space on a list's current line acts as a click on it: a checklist toggles the line.
class SpaceClicks : public QObject {
 public:
  // The view is the parent, so the filter is deleted along with it.
  SpaceClicks(Object* obj, QTreeWidget* view) : QObject(view), obj_(obj), view_(view) {}

 protected:
  // Takes Space without modifiers while a line is current and reports a click in column 0 on the
  // owner, as a mouse click on the line would. Returning true keeps the key from the tree's own
  // handling; other events pass through.
  bool eventFilter(QObject*, QEvent* ev) override {
    if (ev->type() != QEvent::KeyPress) return false;
    const auto* key = static_cast<QKeyEvent*>(ev);
    if (key->key() != Qt::Key_Space || key->modifiers() != Qt::NoModifier || !view_->currentItem()) return false;
    Guard([&] {
      if (obj_->owner) ReportFromWidget(obj_->owner, MUIA_Listview_ClickColumn, 0);
    });
    return true;
  }

 private:
  Object* obj_;
  QTreeWidget* view_;
};

class ListClass : public AreaClass {
 public:
  using AreaClass::AreaClass;

  void AfterInit(Object* obj) const override {
    ListData(obj);
    // The source array ends with a null pointer. Its strings go through Insert, so a construct
    // hook is applied to them as to entries added later.
    if (IPTR src = obj->Value(MUIA_List_SourceArray))
      for (auto** p = reinterpret_cast<const char**>(src); *p; ++p) Insert(obj, const_cast<char*>(*p), MUIV_List_Insert_Bottom);
    obj->Store(MUIA_List_Active, MUIV_List_Active_Off);
  }

  void Dispose(Object* obj) const override {
    // With the view gone, Clear does not fill it again, and the display hook is not called for a
    // list that is being taken down.
    ListData(obj)->view = nullptr;  // going away: nothing more to show
    Clear(obj);
  }

  // An active line outside the entries becomes off: with 5 entries, 0 to 4 stay and 5 or -3 turn
  // the cursor off. Nothing is clamped to the nearest line.
  IPTR Accept(Object* obj, uint32_t attr, IPTR value) const override {
    if (attr == MUIA_List_Active) {
      const auto n = static_cast<IPTR>(ListData(obj)->entries.size());
      return value < 0 || value >= n ? MUIV_List_Active_Off : value;
    }
    return value;
  }

  bool Get(Object* obj, uint32_t attr, IPTR* storage) const override {
    if (attr == MUIA_List_Entries) {
      *storage = static_cast<IPTR>(ListData(obj)->entries.size());
      return true;
    }
    return AreaClass::Get(obj, attr, storage);
  }

  // Makes the stored entry from what the caller passes. Hook value -1 means a private copy of a C
  // string, another hook decides for itself, and without a hook the pointer itself is stored, so
  // the caller must keep its target alive while the list holds it.
  static void* Construct(Object* obj, void* src, bool* owned) {
    IPTR hook = obj->Value(MUIA_List_ConstructHook);
    *owned = false;
    if (hook == -1) {
      *owned = true;
      const char* s = static_cast<const char*>(src);
      char* copy = new char[std::strlen(s) + 1];
      std::strcpy(copy, s);
      return copy;
    }
    if (hook) return reinterpret_cast<void*>(CallHookPkt(reinterpret_cast<Hook*>(hook), nullptr, src));
    return src;
  }

  // Goes by the flag recorded at insertion and not by the present construct hook, so a hook
  // changed in between does not lead to freeing memory the list did not allocate. Without a
  // destruct hook a foreign entry is merely forgotten.
  static void Destruct(Object* obj, void* entry, bool owned) {
    if (owned) {
      delete[] static_cast<char*>(entry);
      return;
    }
    if (IPTR hook = obj->Value(MUIA_List_DestructHook); hook && hook != -1)
      CallHookPkt(reinterpret_cast<Hook*>(hook), nullptr, entry);
  }

  static void Insert(Object* obj, void* src, IPTR pos) {
    if (!src) return;
    ListState* st = ListData(obj);
    bool owned = false;
    void* entry = Construct(obj, src, &owned);
    // A construct hook can refuse an entry by returning null; nothing is inserted then.
    if (!entry) return;
    const auto n = static_cast<IPTR>(st->entries.size());
    IPTR at = pos;
    // Positions past the end append. The active position means before the current line, or the top
    // when there is none. A sorted insert looks for its place below.
    if (pos == MUIV_List_Insert_Bottom || pos >= n || pos < MUIV_List_Insert_Bottom) at = n;
    else if (pos == MUIV_List_Insert_Active) at = std::max<IPTR>(0, obj->Value(MUIA_List_Active));
    else if (pos == MUIV_List_Insert_Sorted) {
      at = 0;
      IPTR cmp = obj->Value(MUIA_List_CompareHook);
      // Walks until the new entry sorts before an existing one, so equal entries keep the order
      // they came in: "b" into a, b, c goes to position 2, behind the old "b". This presumes a
      // list already in order and, without a compare hook, entries that are C strings.
      while (at < n) {
        IPTR c = cmp ? CallHookPkt(reinterpret_cast<Hook*>(cmp), reinterpret_cast<Object*>(entry), st->entries[size_t(at)])
                     : std::strcmp(static_cast<char*>(entry), static_cast<char*>(st->entries[size_t(at)]));
        // Judged as a 32-bit number, because a negative result from a hook may arrive in the wider
        // type without its sign.
        if (static_cast<int32_t>(c) < 0) break;
        ++at;
      }
    }
    st->entries.insert(st->entries.begin() + at, entry);
    st->owned.insert(st->owned.begin() + at, owned);
    // One row more in the view; a quiet list is refilled once when it wakes up.
    if (st->view && !obj->Value(MUIA_List_Quiet)) {
      QSignalBlocker block(st->view.data());
      st->view->insertTopLevelItem(static_cast<int>(at), new QTreeWidgetItem(Row(obj, entry, at)));
    }
  }

  // Releases the entries while both vectors are still complete, then empties them. The active line
  // is switched off before the view is filled, because Fill reads it to set the current row.
  static void Clear(Object* obj) {
    ListState* st = ListData(obj);
    for (size_t i = 0; i < st->entries.size(); ++i) Destruct(obj, st->entries[i], st->owned[i]);
    st->entries.clear();
    st->owned.clear();
    obj->Store(MUIA_List_Active, MUIV_List_Active_Off);
    if (st->view) Fill(obj);
  }

  // pos is the entry's position, -1 for the title row; the display hook finds it in the
  // element before the first text.
  static QStringList Row(Object* obj, void* entry, IPTR pos) {
    const int cols = Columns(obj);
    QStringList out;
    IPTR hook = obj->Value(MUIA_List_DisplayHook);
    // Without a display hook the entry itself must be a UTF-8 C string and fills the first column
    // alone. The title row has no entry and comes out blank.
    if (!hook) {
      out << (entry ? QString::fromUtf8(static_cast<const char*>(entry)) : QString());
      return out;
    }
    // One element for the position, one per column and a spare at the end: 3 columns make 5
    // elements. The hook gets the address of element 1 and so finds the position just before it.
    std::vector<const char*> texts(static_cast<size_t>(cols) + 2, nullptr);
    texts[0] = reinterpret_cast<const char*>(pos);
    CallHookPkt(reinterpret_cast<Hook*>(hook), reinterpret_cast<Object*>(texts.data() + 1), entry);
    // A text the hook left null shows as an empty cell.
    for (int i = 0; i < cols; ++i) out << LabelText(texts[size_t(i) + 1] ? texts[size_t(i) + 1] : "", false);
    return out;
  }

  // Rebuilds the whole tree from the entries: columns, header, rows, and last the current row,
  // which clearing had dropped.
  static void Fill(Object* obj) {
    ListState* st = ListData(obj);
    QTreeWidget* v = st->view;
    if (!v) return;
    // Clearing moves the tree's current row, and the signal for it would be reported as
    // MUIA_List_Active and overwrite the value that is read below.
    QSignalBlocker block(v);
    v->clear();
    v->setColumnCount(Columns(obj));
    IPTR title = obj->Value(MUIA_List_Title);
    v->setHeaderHidden(!title);
    // Title 1 asks the display hook for the headings by passing a null entry, so the hook has to
    // cope with one. Another nonzero value is the heading text itself.
    if (title == 1) v->setHeaderLabels(Row(obj, nullptr, -1));
    else if (title) v->setHeaderLabels({Q(obj->String(MUIA_List_Title))});
    QList<QTreeWidgetItem*> items;
    for (size_t i = 0; i < st->entries.size(); ++i)
      items << new QTreeWidgetItem(Row(obj, st->entries[i], static_cast<IPTR>(i)));
    v->addTopLevelItems(items);
    IPTR active = obj->Value(MUIA_List_Active);
    if (active >= 0 && active < v->topLevelItemCount()) v->setCurrentItem(v->topLevelItem(int(active)));
  }

  IPTR Method(Object* obj, Msg msg) const override {
    switch (static_cast<uint32_t>(msg[0])) {
      case MUIM_List_InsertSingle: Insert(obj, reinterpret_cast<void*>(msg[1]), msg[2]); return 1;
      case MUIM_List_Clear: Clear(obj); return 1;
      case MUIM_List_Redraw: {
        ListState* st = ListData(obj);
        // A quiet list needs no repainting here: Apply fills it completely when quiet ends.
        if (obj->Value(MUIA_List_Quiet) || !st->view) return 1;
        // Redraw of the active line becomes a plain position. With no active line that is
        // negative, and since the test for a full redraw looks at msg[1] and not at pos, nothing
        // happens.
        IPTR pos = msg[1] == MUIV_List_Redraw_Active ? obj->Value(MUIA_List_Active) : msg[1];
        if (pos >= 0 && pos < static_cast<IPTR>(st->entries.size())) {
          QStringList texts = Row(obj, st->entries[size_t(pos)], pos);
          QTreeWidgetItem* item = st->view->topLevelItem(int(pos));
          // Just the texts of the row are replaced, so the selection and the scroll position stay
          // as they are.
          for (int c = 0; item && c < texts.size(); ++c) item->setText(c, texts[c]);
        } else if (msg[1] == MUIV_List_Redraw_All) {
          Fill(obj);
        }
        return 1;
      }
      default: return AreaClass::Method(obj, msg);
    }
  }

  QWidget* Build(Object* obj, QWidget* parent) const override {
    auto* v = new QTreeWidget(parent);
    v->setRootIsDecorated(false);
    // Lets Qt measure one row for all of them, which holds as long as no row is taller than the
    // rest.
    v->setUniformRowHeights(true);
    v->installEventFilter(new SpaceClicks(obj, v));
    // Fill works on the stored view, so it is set first. The signals are connected after the fill,
    // so the first rows cause no reports.
    ListData(obj)->view = v;
    Fill(obj);
    QObject::connect(v, &QTreeWidget::currentItemChanged, [obj, v](QTreeWidgetItem* cur) {
      // Clearing the current row gives a null item, reported as -1.
      Guard([&] { ReportFromWidget(obj, MUIA_List_Active, cur ? v->indexOfTopLevelItem(cur) : -1); });
    });
    // Clicks, double clicks and selection changes are attributes of the list view around the list,
    // so they are reported on the owner. A list without an owner reports none of them.
    QObject::connect(v, &QTreeWidget::itemClicked, [obj](QTreeWidgetItem*, int col) {
      Guard([&] {
        if (obj->owner) ReportFromWidget(obj->owner, MUIA_Listview_ClickColumn, col);
      });
    });
    QObject::connect(v, &QTreeWidget::itemDoubleClicked, [obj](QTreeWidgetItem*, int) {
      Guard([&] {
        if (obj->owner) ReportFromWidget(obj->owner, MUIA_Listview_DoubleClick, 1);
      });
    });
    QObject::connect(v, &QTreeWidget::itemSelectionChanged, [obj] {
      Guard([&] {
        if (obj->owner) ReportFromWidget(obj->owner, MUIA_Listview_SelectChange, 1);
      });
    });
    return v;
  }

  void Apply(Object* obj, uint32_t attr) const override {
    switch (attr) {
      case MUIA_List_Active: {
        QTreeWidget* v = ListData(obj)->view;
        IPTR a = obj->Value(attr);
        if (v) v->setCurrentItem(a >= 0 && a < v->topLevelItemCount() ? v->topLevelItem(int(a)) : nullptr);
        break;
      }
      case MUIA_List_Quiet:
        // Rows inserted while the list was quiet are missing from the tree, so one full fill
        // brings it up to date.
        if (!obj->Value(attr)) Fill(obj);
        break;
      case MUIA_List_Format: case MUIA_List_Title: case MUIA_List_DisplayHook: Fill(obj); break;
      default: AreaClass::Apply(obj, attr);
    }
  }
};

class ListviewClass : public GroupClass {
 public:
  using GroupClass::GroupClass;
  // The list given at creation becomes a member of the group, so the inherited Relayout places it
  // like any other child. The attribute is stored as well, so the list can be asked for later.
  void InitTag(Object* obj, uint32_t tag, IPTR value) const override {
    if (tag == MUIA_Listview_List && value) {
      AddMember(obj, Obj(value));
      obj->Store(tag, value);
      return;
    }
    GroupClass::InitTag(obj, tag, value);
  }
};

// ---- Cycle, radio, colour adjust ------------------------------------------------------------------

QStringList EntryTexts(IPTR array) {
  QStringList out;
  for (auto** p = reinterpret_cast<const char**>(array); p && *p && out.size() < 10000; ++p) out << LabelText(*p, false);
  return out;
}

// Radio buttons and cycle gadgets: an entry array and an active entry within it.
class ChoiceClass : public GroupClass {
 public:
  // The subclasses pass in the two attributes they work with, so the clamping and reporting here
  // serve cycle gadgets and radio buttons alike.
  ChoiceClass(const char* name, const ClassImpl* super, uint32_t entries, uint32_t active)
      : GroupClass(name, super), entries_(entries), active_(active) {}
  void AfterInit(Object* obj) const override { obj->Store(active_, 0); }
  IPTR Accept(Object* obj, uint32_t attr, IPTR value) const override {
    if (attr == active_) {
      // With 4 entries, 9 becomes 3 and -1 becomes 0. Without entries the answer is 0, since n - 1
      // would otherwise be the limit.
      auto n = static_cast<IPTR>(EntryTexts(obj->Value(entries_)).size());
      return n == 0 ? 0 : std::max<IPTR>(0, std::min(value, n - 1));
    }
    return GroupClass::Accept(obj, attr, value);
  }
  // The subclasses build their widget's contents themselves. The inherited version would delete
  // that layout and replace it with one of the members.
  void Relayout(Object*) const override {}

 protected:
  void Report(Object* obj, int index) const {
    Guard([&] { ReportFromWidget(obj, active_, index); });
  }
  uint32_t entries_, active_;
};

class CycleClass : public ChoiceClass {
 public:
  CycleClass(const char* name, const ClassImpl* super)
      : ChoiceClass(name, super, MUIA_Cycle_Entries, MUIA_Cycle_Active) {}
  QWidget* Build(Object* obj, QWidget* parent) const override {
    auto* c = new QComboBox(parent);
    c->addItems(EntryTexts(obj->Value(entries_)));
    c->setCurrentIndex(int(obj->Value(active_)));
    // Sent when the user chooses, not by setCurrentIndex, so Apply causes no report.
    QObject::connect(c, &QComboBox::activated, [this, obj](int i) { Report(obj, i); });
    return c;
  }
  void Apply(Object* obj, uint32_t attr) const override {
    if (attr == active_) {
      if (auto* c = qobject_cast<QComboBox*>(obj->widget)) c->setCurrentIndex(int(obj->Value(attr)));
      return;
    }
    AreaClass::Apply(obj, attr);
  }
};

class RadioClass : public ChoiceClass {
 public:
  RadioClass(const char* name, const ClassImpl* super)
      : ChoiceClass(name, super, MUIA_Radio_Entries, MUIA_Radio_Active) {}
  QWidget* Build(Object* obj, QWidget* parent) const override {
    auto* w = Container(obj, parent);
    auto* box = obj->Value(MUIA_Group_Horiz) ? static_cast<QBoxLayout*>(new QHBoxLayout(w)) : new QVBoxLayout(w);
    auto* group = new QButtonGroup(w);
    int i = 0;
    for (const QString& t : EntryTexts(obj->Value(entries_))) {
      auto* b = new QRadioButton(t, w);
      b->setChecked(i == obj->Value(active_));
      // The button's id is its entry's index, so idClicked hands over the new active value
      // directly and Apply finds the button by the same number.
      group->addButton(b, i++);
      box->addWidget(b);
    }
    QObject::connect(group, &QButtonGroup::idClicked, [this, obj](int id) { Report(obj, id); });
    return w;
  }
  void Apply(Object* obj, uint32_t attr) const override {
    if (attr == active_) {
      // The button group is exclusive, so checking one button unchecks the rest. An index without
      // a button changes nothing, and idClicked is not sent for changes made here.
      if (auto* g = obj->widget->findChild<QButtonGroup*>())
        if (auto* b = g->button(int(obj->Value(attr)))) b->setChecked(true);
      return;
    }
    AreaClass::Apply(obj, attr);
  }
};

class ColoradjustClass : public GroupClass {
 public:
  using GroupClass::GroupClass;
  static constexpr uint32_t kGuns[3] = {MUIA_Coloradjust_Red, MUIA_Coloradjust_Green, MUIA_Coloradjust_Blue};
  QWidget* Build(Object* obj, QWidget* parent) const override {
    auto* w = Container(obj, parent);
    auto* box = new QVBoxLayout(w);
    for (uint32_t gun : kGuns) {
      auto* s = new QSlider(Qt::Horizontal, w);
      s->setRange(0, 255);
      // A colour part is a 32-bit number whose top byte is shown: 0x80808080 puts the slider at
      // 128. It is set before the signal is connected, so building reports nothing.
      s->setValue(int(static_cast<uint32_t>(obj->Value(gun)) >> 24));
      // Tells Apply which of the three sliders belongs to an attribute.
      s->setProperty("orla_gun", gun);
      box->addWidget(s);
      QObject::connect(s, &QSlider::valueChanged, [obj, gun](int v) {
        Guard([&] {
          // Repeats the slider's byte in all four: 128 gives 0x80808080 and 255 gives 0xFFFFFFFF,
          // so both ends of the range are reached and shifting right by 24 gives back the same
          // byte.
          ReportFromWidget(obj, gun, static_cast<IPTR>(static_cast<uint32_t>(v) * 0x01010101u));
          // Reported after the single part, so whoever reacts to it reads the new colour. The
          // value 1 just signals a change and is no colour.
          ReportFromWidget(obj, MUIA_Coloradjust_RGB, 1);
        });
      });
    }
    return w;
  }
  void Apply(Object* obj, uint32_t attr) const override {
    for (auto* s : obj->widget->findChildren<QSlider*>())
      if (s->property("orla_gun").toUInt() == attr) {
        // A value set by the program must not come back as a move of the slider.
        QSignalBlocker block(s);
        s->setValue(int(static_cast<uint32_t>(obj->Value(attr)) >> 24));
        return;
      }
    AreaClass::Apply(obj, attr);
  }
  // The sliders sit in a layout made by Build, which the inherited version would throw away.
  void Relayout(Object*) const override {}
};

// ---- Virtual and scroll groups ----------------------------------------------------------------------

class VirtgroupClass : public GroupClass {
 public:
  using GroupClass::GroupClass;
};

struct ScrollState : ClassState {
  // Index 0 is the horizontal bar and 1 the vertical one; Get uses the result of a comparison as
  // this index.
  Object* bars[2] = {nullptr, nullptr};
};

class ScrollgroupClass : public GroupClass {
 public:
  using GroupClass::GroupClass;
  void AfterInit(Object* obj) const override {
    auto st = std::make_unique<ScrollState>();
    TagItem horiz[] = {{MUIA_Group_Horiz, 1}, {TAG_DONE, 0}};
    st->bars[0] = MUI_NewObjectA("Scrollbar.mui", horiz);
    st->bars[1] = MUI_NewObjectA("Scrollbar.mui", nullptr);
    // The bars belong to the scroll group (outside its member list).
    for (Object* b : st->bars) b->owner = obj;
    obj->state = std::move(st);
  }
  void InitTag(Object* obj, uint32_t tag, IPTR value) const override {
    // The contents become a member, and the attribute is kept because Build looks there, and not
    // in the member list, for the widget to scroll.
    if (tag == MUIA_Scrollgroup_Contents && value) {
      AddMember(obj, Obj(value));
      obj->Store(tag, value);
      return;
    }
    GroupClass::InitTag(obj, tag, value);
  }
  // The bars are not members, so they are disposed of here. The pointers are cleared so that
  // nothing can reach a bar that is gone.
  void Dispose(Object* obj) const override {
    auto* st = static_cast<ScrollState*>(obj->state.get());
    for (Object*& b : st->bars) {
      MUI_DisposeObject(b);
      b = nullptr;
    }
  }
  bool Get(Object* obj, uint32_t attr, IPTR* storage) const override {
    auto* st = static_cast<ScrollState*>(obj->state.get());
    if (attr == MUIA_Scrollgroup_HorizBar || attr == MUIA_Scrollgroup_VertBar) {
      *storage = reinterpret_cast<IPTR>(st->bars[attr == MUIA_Scrollgroup_VertBar]);
      return true;
    }
    return GroupClass::Get(obj, attr, storage);
  }
  QWidget* Build(Object* obj, QWidget* parent) const override {
    auto* area = new QScrollArea(parent);
    // Lets the contents grow with the area; scrolling starts when they no longer fit at their
    // minimum size.
    area->setWidgetResizable(true);
    obj->widget = area;
    if (Object* c = Obj(obj->Value(MUIA_Scrollgroup_Contents))) area->setWidget(EnsureWidget(c, area));
    return area;
  }
  void Relayout(Object*) const override {}
};

// ---- Images and bitmaps -------------------------------------------------------------------------------

class ImageClass : public AreaClass {
 public:
  using AreaClass::AreaClass;
  QWidget* Build(Object* obj, QWidget* parent) const override {
    const IPTR spec = obj->Value(MUIA_Image_Spec);
    const IPTR mode = obj->Value(MUIA_InputMode);
    // Tested before the general button case, as a toggling check mark has an input mode too and
    // would otherwise become a tool button.
    if (spec == MUII_CheckMark && mode == MUIV_InputMode_Toggle) {
      auto* c = new QCheckBox(parent);
      WireButton(obj, c);
      return c;
    }
    if (mode != MUIV_InputMode_None) {
      auto* b = new QToolButton(parent);
      b->setArrowType(spec == MUII_ArrowDown ? Qt::DownArrow : spec == MUII_ArrowLeft ? Qt::LeftArrow
                      : spec == MUII_ArrowRight ? Qt::RightArrow : Qt::NoArrow);
      WireButton(obj, b);
      return b;
    }
    return new QLabel(parent);
  }
};

class BitmapWidget : public QWidget {
 public:
  BitmapWidget(Object* obj, QWidget* parent) : QWidget(parent), obj_(obj) {}
  // The preferred size is that of the bitmap attributes, at least 1 by 1, so the widget has a size
  // even before a bitmap is set.
  QSize sizeHint() const override {
    return {int(std::max<IPTR>(1, obj_->Value(MUIA_Bitmap_Width))), int(std::max<IPTR>(1, obj_->Value(MUIA_Bitmap_Height)))};
  }

 protected:
  // Reads the bitmap from the object at each paint and keeps no copy, so after a change a repaint
  // is enough. The upper left part is drawn unscaled; a missing width or height means that of the
  // image.
  void paintEvent(QPaintEvent*) override {
    auto* bm = reinterpret_cast<BitMap*>(obj_->Value(MUIA_Bitmap_Bitmap));
    if (!bm) return;
    QPainter p(this);
    const QImage& img = BitMapImage(bm);
    p.drawImage(QPoint(0, 0), img, QRect(0, 0, int(obj_->Value(MUIA_Bitmap_Width, img.width())),
                                         int(obj_->Value(MUIA_Bitmap_Height, img.height()))));
  }
  // A bitmap with an input mode is a button: a press, and a release over it, as MUIA_Pressed.
  void mousePressEvent(QMouseEvent* ev) override {
    if (ev->button() != Qt::LeftButton || obj_->Value(MUIA_InputMode) == MUIV_InputMode_None) return QWidget::mousePressEvent(ev);
    Guard([&] { ReportFromWidget(obj_, MUIA_Pressed, 1); });
  }
  void mouseReleaseEvent(QMouseEvent* ev) override {
    if (ev->button() != Qt::LeftButton || obj_->Value(MUIA_InputMode) == MUIV_InputMode_None) return QWidget::mouseReleaseEvent(ev);
    if (rect().contains(ev->position().toPoint())) Guard([&] { ReportFromWidget(obj_, MUIA_Pressed, 0); });
  }

 private:
  Object* obj_;
};

class BitmapClass : public AreaClass {
 public:
  using AreaClass::AreaClass;
  QWidget* Build(Object* obj, QWidget* parent) const override { return new BitmapWidget(obj, parent); }
  void Apply(Object* obj, uint32_t attr) const override {
    if (attr == MUIA_Bitmap_Bitmap || attr == MUIA_Bitmap_Width || attr == MUIA_Bitmap_Height) {
      // Tells the layout to ask sizeHint again, as the size may have changed; the repaint after it
      // covers a new bitmap of the same size.
      obj->widget->updateGeometry();
      obj->widget->update();
      return;
    }
    AreaClass::Apply(obj, attr);
  }
};

// ---- Menus ------------------------------------------------------------------------------------------

struct MenuState : ClassState {
  // Both become null when Qt deletes the action or menu, as on a rebuild of the bar. Code that
  // uses them checks for null and falls back on the stored attributes.
  QPointer<QAction> action;
  QPointer<QMenu> menu;
};

MenuState* MenuData(Object* obj) {
  if (!obj->state) obj->state = std::make_unique<MenuState>();
  return static_cast<MenuState*>(obj->state.get());
}

// The keys the items built so far bind, so that a later item with the same key shows it only:
// two actions with one shortcut would be ambiguous and neither would fire.
using BoundKeys = std::vector<QKeySequence>;

void BuildMenuItems(Object* parentObj, QMenu* menu, BoundKeys& bound);

void BuildItem(Object* item, QMenu* menu, BoundKeys& bound) {
  IPTR title = item->Value(MUIA_Menuitem_Title);
  // A title of -1 marks a separator line and is no string, so it is sorted out before the title is
  // read as text.
  if (title == -1) {
    MenuData(item)->action = menu->addSeparator();
    return;
  }
  // "_" marks the access letter, as on gadgets.
  QString text = LabelText(item->String(MUIA_Menuitem_Title), true);
  // An item with members opens a submenu. It gets no key and no trigger of its own; its members
  // are built the same way and share the list of bound keys.
  if (!item->members.empty()) {
    QMenu* sub = menu->addMenu(text);
    MenuData(item)->menu = sub;
    MenuData(item)->action = sub->menuAction();
    BuildMenuItems(item, sub, bound);
    return;
  }
  QAction* a = menu->addAction(text);
  MenuData(item)->action = a;
  a->setEnabled(item->Value(MUIA_Menuitem_Enabled, 1) != 0);
  a->setVisible(item->Value(MUIA_ShowMe, 1) != 0);
  if (item->Value(MUIA_Menuitem_Checkit)) {
    a->setCheckable(true);
    a->setChecked(item->Value(MUIA_Menuitem_Checked) != 0);
  }
  std::string sc = item->String(MUIA_Menuitem_Shortcut);
  if (!sc.empty()) {
    // One letter is taken with Ctrl; a command string is a whole key ("Ctrl+Shift+S"). A key
    // without Ctrl or Alt is only shown: bound, it would take that key from every gadget of
    // the window (Del while typing in a text field).
    const bool command = item->Value(MUIA_Menuitem_CommandString) != 0;
    // The letter "s" becomes "Ctrl+S", while "Ctrl+Shift+S" given as a command string is taken as
    // it stands. "Del" as a command string has no Ctrl or Alt and counts as plain.
    const QKeySequence key(command ? Q(sc) : "Ctrl+" + Q(sc).toUpper());
    // The test for an empty sequence comes first, because key[0] needs at least one key to look
    // at.
    const bool plain = key.isEmpty() || !(key[0].keyboardModifiers() & (Qt::ControlModifier | Qt::AltModifier));
    if (plain || std::find(bound.begin(), bound.end(), key) != bound.end()) {
      // Qt shows what follows a tab in the shortcut column of the menu, so the key can be seen
      // without being bound.
      a->setText(text + '\t' + (command ? Q(sc) : key.toString(QKeySequence::PortableText)));
    } else {
      a->setShortcut(key);
      bound.push_back(key);
    }
  }
  QObject::connect(a, &QAction::triggered, [item](bool checked) {
    Guard([&] {
      // Qt has switched the check mark already when this runs. The new state is reported before
      // the trigger, so a trigger handler that reads the item sees it.
      if (item->Value(MUIA_Menuitem_Checkit)) ReportFromWidget(item, MUIA_Menuitem_Checked, checked);
      ReportFromWidget(item, MUIA_Menuitem_Trigger, reinterpret_cast<IPTR>(item));
    });
  });
}

void BuildMenuItems(Object* parentObj, QMenu* menu, BoundKeys& bound) {
  for (Object* m : parentObj->members) BuildItem(m, menu, bound);
}

void BuildMenuBar(Object* strip, QMenuBar* bar) {
  // Empties the bar first, so it can be filled again. The list of bound keys lives for one build
  // and covers all menus of the bar, hence the same key in two menus is bound in the first.
  bar->clear();
  BoundKeys bound;
  for (Object* m : strip->members) {
    QMenu* menu = bar->addMenu(LabelText(m->String(MUIA_Menu_Title), true));
    // A menu is usable when both it and the whole strip are enabled.
    menu->setEnabled(m->Value(MUIA_Menu_Enabled, 1) != 0 && strip->Value(MUIA_Menustrip_Enabled, 1) != 0);
    MenuData(m)->menu = menu;
    BuildMenuItems(m, menu, bound);
  }
}

class MenuFamilyClass : public ClassImpl {
 public:
  using ClassImpl::ClassImpl;
  // Menu objects have no widget of their own, so ApplyAll does nothing for them. Their attributes
  // reach the Qt action or menu in Accept instead.
  QWidget* Build(Object*, QWidget*) const override { return nullptr; }
  IPTR Method(Object* obj, Msg msg) const override {
    IPTR r = ClassImpl::Method(obj, msg);
    return r;
  }
};

class MenuitemClass : public MenuFamilyClass {
 public:
  using MenuFamilyClass::MenuFamilyClass;
  bool Get(Object* obj, uint32_t attr, IPTR* storage) const override {
    if (attr == MUIA_Menuitem_Checked) {
      QAction* a = MenuData(obj)->action;
      *storage = a && a->isCheckable() ? a->isChecked() : obj->Value(attr);
      return true;
    }
    return MenuFamilyClass::Get(obj, attr, storage);
  }
  IPTR Accept(Object* obj, uint32_t attr, IPTR value) const override {
    QAction* a = MenuData(obj)->action;
    // While the item reports its trigger, its handler may still retitle or grey the item
    // ("Undo Paste" becomes "Undo"): only the reported attribute stays away from the action.
    if (!a || (obj->feedback && (obj->reporting == 0 || attr == obj->reporting))) return value;
    switch (attr) {
      case MUIA_Menuitem_Enabled: a->setEnabled(value != 0); break;
      case MUIA_Menuitem_Checked: a->setChecked(value != 0); break;
      case MUIA_ShowMe: a->setVisible(value != 0); break;
      case MUIA_Menuitem_Title:
        if (value == -1) a->setSeparator(true);
        else {
          // An item that was a separator has to stop being one before its text can show.
          a->setSeparator(false);
          a->setText(LabelText(CStr(value), true));
        }
        break;
      default: break;
    }
    return value;
  }
};

class MenuClass : public MenuFamilyClass {
 public:
  using MenuFamilyClass::MenuFamilyClass;
  IPTR Accept(Object* obj, uint32_t attr, IPTR value) const override {
    // The menu exists once the bar is built; until then the accepted values wait for BuildMenuBar.
    if (QMenu* m = MenuData(obj)->menu) {
      if (attr == MUIA_Menu_Enabled) m->setEnabled(value != 0);
      if (attr == MUIA_Menu_Title) m->setTitle(LabelText(CStr(value), true));
    }
    return value;
  }
};

// ---- Windows ------------------------------------------------------------------------------------------

class WindowWidget : public QWidget {
 public:
  explicit WindowWidget(Object* obj) : obj_(obj) {}

 protected:
  void closeEvent(QCloseEvent* ev) override {
    // The program decides: the request is reported, the window closes when it says so.
    ev->ignore();
    Guard([&] { ReportFromWidget(obj_, MUIA_Window_CloseRequest, 1); });
  }
  void keyPressEvent(QKeyEvent* ev) override {
    // Escape leaves a pop-up as a click elsewhere does, and a dialog (a window without a
    // menu bar) as its close button does: the program hears a close request.
    if (ev->key() == Qt::Key_Escape && ev->modifiers() == Qt::NoModifier) {
      if ((windowFlags() & Qt::WindowType_Mask) == Qt::Popup) {
        // close() leads to closeEvent, which ignores the event and reports the request, so this
        // way too the program decides whether the pop-up closes.
        close();
        return;
      }
      if (!obj_->Value(MUIA_Window_Menustrip)) {
        Guard([&] { ReportFromWidget(obj_, MUIA_Window_CloseRequest, 1); });
        return;
      }
    }
    // Return that no gadget took: a push button with the keyboard presses itself, else the
    // window's default button is pressed, as dialogs do.
    if ((ev->key() == Qt::Key_Return || ev->key() == Qt::Key_Enter) &&
        (ev->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
      // A focused widget of another kind, such as a text field, leaves this null and the default
      // object gets its turn.
      QAbstractButton* target = qobject_cast<QPushButton*>(focusWidget());
      if (!target)
        if (Object* def = reinterpret_cast<Object*>(obj_->Value(MUIA_Window_DefaultObject)))
          target = qobject_cast<QAbstractButton*>(def->widget.data());
      // A hidden or disabled button is not pressed on the user's behalf; the key then goes to the
      // normal handling.
      if (target && target->isVisible() && target->isEnabled()) {
        target->click();
        return;
      }
    }
    QWidget::keyPressEvent(ev);
  }
  void changeEvent(QEvent* ev) override {
    if (ev->type() == QEvent::ActivationChange)
      Guard([&] { ReportFromWidget(obj_, MUIA_Window_Activate, isActiveWindow() ? 1 : 0); });
    QWidget::changeEvent(ev);
  }

 private:
  Object* obj_;
};

// A window acts mostly in Accept: setting MUIA_Window_Open builds the widget tree on first use,
// places and shows it, or hides it again. The widget survives closing, so a reopened window keeps
// its size and contents. Get reads the state from Qt rather than from the stored attributes,
// because the user can move, resize and focus the window without the program.
class WindowClass : public ClassImpl {
 public:
  using ClassImpl::ClassImpl;

  static Object* Root(Object* obj) { return Obj(obj->Value(MUIA_Window_RootObject)); }

  // The window opens once it is complete, through the attribute.
  void InitTag(Object* obj, uint32_t tag, IPTR value) const override {
    if (tag == MUIA_Window_Open) {
      // Stored as closed, because at this point the root object or the menu may not have been set
      // yet.
      obj->Store(tag, 0);
      return;
    }
    ClassImpl::InitTag(obj, tag, value);
  }

  QWidget* Build(Object* obj, QWidget*) const override {
    auto* w = new WindowWidget(obj);
    obj->widget = w;
    // Remembers the window for CentreOn. The pointers are weak, so the list does not keep a window
    // alive.
    BuiltWindows().emplace_back(w);
    // A borderless window is a pop-up: no title bar, and a click elsewhere closes it.
    if (obj->Value(MUIA_Window_Borderless)) w->setWindowFlags(Qt::Popup);
    w->setWindowTitle(LabelText(obj->String(MUIA_Window_Title), false));
    auto* layout = new QVBoxLayout(w);
    layout->setContentsMargins(4, 4, 4, 4);
    if (Object* strip = Obj(obj->Value(MUIA_Window_Menustrip))) {
      auto* bar = new QMenuBar(w);
      BuildMenuBar(strip, bar);
      // The layout puts the bar above its contents, outside the margins set before.
      layout->setMenuBar(bar);
    }
    if (Object* root = Root(obj)) layout->addWidget(EnsureWidget(root, w));
    // Gives the window its natural size, which the lambda below returns when no size was asked
    // for.
    w->adjustSize();
    const QRect visible = VisibleArea(nullptr);
    const QScreen* screen = QGuiApplication::primaryScreen();
    const QRect whole = screen ? screen->geometry() : QRect();
    // Sizes in pixels, or a share of the visible (-100 - p) or whole (-200 - p) screen.
    auto size = [](IPTR value, int current, int visiblePx, int screenPx) {
      if (value > 0) return int(value);
      // A width of -150 on a visible area of 1600 pixels is 50 percent, 800 pixels; -201 to -300
      // work the same way on the whole screen. Other values, such as the default of -1001, keep
      // the natural size.
      if (value <= -101 && value >= -200 && visiblePx > 0) return int(visiblePx * (-100 - value) / 100);
      if (value <= -201 && value >= -300 && screenPx > 0) return int(screenPx * (-200 - value) / 100);
      return current;
    };
    const IPTR width = obj->Value(MUIA_Window_Width, -1001), height = obj->Value(MUIA_Window_Height, -1001);
    // The size asked for gives way to the smallest one at which the contents still fit.
    int wantW = std::max(size(width, w->width(), visible.width(), whole.width()), w->minimumSizeHint().width());
    int wantH = std::max(size(height, w->height(), visible.height(), whole.height()), w->minimumSizeHint().height());
    // Never larger than the screen can show.
    if (visible.width() > 0) wantW = std::min(wantW, std::max(visible.width(), w->minimumSizeHint().width()));
    // When even the smallest usable size is larger than the screen, that size wins over the
    // screen's limit.
    if (visible.height() > 0) wantH = std::min(wantH, std::max(visible.height(), w->minimumSizeHint().height()));
    w->resize(wantW, wantH);
    return w;
  }

  // The part of the screen windows may use, of the screen under point (the primary screen
  // when none is given or none holds it).
  static QRect VisibleArea(const QPoint* at) {
    // screenAt gives null for a point on no screen, and then the primary screen stands in. With no
    // screen at all the rectangle is empty, which the callers test before they limit anything to
    // it.
    const QScreen* screen = at ? QGuiApplication::screenAt(*at) : nullptr;
    if (!screen) screen = QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect();
  }

  // The window the edges -1 centre on: the reference window when it is open, else the first
  // other open window of the same application (the main window); nullptr for the screen.
  static QWidget* CentreOn(Object* obj) {
    // Pop-ups are left out, since they vanish at the next click, and so is the window being
    // placed, which cannot be its own reference.
    auto usable = [obj](Object* m) {
      return m && m != obj && m->impl->IsA("Window.mui") && m->widget && m->widget->isVisible() &&
             !m->Value(MUIA_Window_Borderless);
    };
    if (Object* ref = Obj(obj->Value(MUIA_Window_RefWindow)); usable(ref)) return ref->widget;
    if (Object* app = obj->owner)
      for (Object* m : app->members)
        if (usable(m)) return m->widget;
    // Windows the application object has not adopted: the first one built that is open.
    auto& built = BuiltWindows();
    // Drops windows that Qt has deleted since the last call, so the list does not grow with each
    // window ever built.
    built.erase(std::remove_if(built.begin(), built.end(), [](const QPointer<QWidget>& p) { return p.isNull(); }),
                built.end());
    for (const QPointer<QWidget>& p : built)
      if (Object* m = ObjectFromWidget(p); m && m->widget == p && usable(m)) return p;
    return nullptr;
  }

  static std::vector<QPointer<QWidget>>& BuiltWindows() {
    static std::vector<QPointer<QWidget>> built;
    return built;
  }

  // Places the window before it shows: edges in pixels (of the client area's corner); -1
  // centres it on the window it belongs to or on the screen; -2 puts it under the mouse.
  // Whatever the edges ask, the window ends inside the visible part of the screen.
  static void Place(Object* obj, QWidget* w) {
    const IPTR left = obj->Value(MUIA_Window_LeftEdge, -1), top = obj->Value(MUIA_Window_TopEdge, -1);
    const QPoint mouse = QCursor::pos();
    QWidget* owner = CentreOn(obj);
    const QRect around = owner ? owner->frameGeometry() : VisibleArea(nullptr);
    // A point where the window is meant to go: the edges given, or the middle of the window it
    // belongs to. It picks the screen the window must stay on, which with several screens need not
    // be the primary one.
    const QPoint probe(left >= 0 ? int(left) : around.center().x(), top >= 0 ? int(top) : around.center().y());
    const QRect visible = VisibleArea(&probe);
    // The frame around the client area, as the window system drew it last time (none before);
    // a pop-up has none.
    const bool popup = obj->Value(MUIA_Window_Borderless) != 0;
    const QRect frame = w->frameGeometry(), client = w->geometry();
    const int extraW = popup ? 0 : std::max(0, frame.width() - client.width());
    const int extraH = popup ? 0 : std::max(0, frame.height() - client.height());
    const int fullW = w->width() + extraW, fullH = w->height() + extraH;
    auto edge = [](IPTR value, int mouse, int start, int span, int extent) {
      // Halving the largest int leaves room for the sums that follow. A centred window with start
      // 100, span 1000 and extent 400 begins at 400; one under a mouse at 500 with extent 200 also
      // begins at 400.
      if (value >= 0) return int(std::min<IPTR>(value, INT32_MAX / 2));
      if (value == -2) return mouse - extent / 2;
      return start + (span - extent) / 2;
    };
    int x = edge(left, mouse.x(), around.x(), around.width(), fullW);
    int y = edge(top, mouse.y(), around.y(), around.height(), fullH);
    if (!visible.isEmpty()) {
      // On a screen from 0 to 1920 a window 800 wide asked to 1500 moves to 1120. The max is taken
      // last, so a window wider than the screen keeps its left edge visible and loses its right
      // one.
      x = std::max(visible.left(), std::min(x, visible.left() + visible.width() - fullW));
      y = std::max(visible.top(), std::min(y, visible.top() + visible.height() - fullH));
    }
    // move() places the outer corner with the frame, whose extra size fullW and fullH have already
    // counted. A pop-up has no frame and gets position and size together.
    if (popup)
      w->setGeometry(x, y, w->width(), w->height());
    else
      w->move(x, y);
  }

  // Answers the value that is to be stored. The work happens here and not in Apply because opening
  // can fail, and the attribute must then say so.
  IPTR Accept(Object* obj, uint32_t attr, IPTR value) const override {
    switch (attr) {
      case MUIA_Window_Open:
        // With feedback above 0 the attribute is being carried over or reported, not requested,
        // and the window must not be shown again from here.
        if (value && obj->feedback == 0) {
          // Asked before anything is built; a refused window reads as closed.
          if (RefuseWindowOpen()) return 0;
          QWidget* w = EnsureWidget(obj, nullptr);
          // A window that is already open stays where the user has moved it and is just shown
          // again.
          if (!w->isVisible()) Place(obj, w);
          w->show();
          return w->isVisible() ? 1 : 0;
        }
        if (!value && obj->widget) {
          // The window a closing dialog belongs to takes the keys back at once: without a
          // window manager to choose (or before it does), no window would be active and the
          // next shortcut would go nowhere.
          const bool wasActive = obj->widget->isActiveWindow() && !obj->Value(MUIA_Window_Borderless);
          // Whether it was active is noted before this, because a hidden window is not active any
          // more.
          obj->widget->hide();
          if (QWidget* owner = wasActive ? CentreOn(obj) : nullptr)
            owner->activateWindow();
        }
        return value ? 1 : 0;
      case MUIA_Window_Activate:
        // A window that is closed is not raised, but the value is still accepted.
        if (value && obj->feedback == 0 && obj->widget && obj->widget->isVisible()) {
          obj->widget->raise();
          obj->widget->activateWindow();
        }
        return value;
      case MUIA_Window_ActiveObject:
        if (QWidget* g = ObjectWidget(Obj(value))) g->setFocus();
        return value;
      case MUIA_Window_CloseRequest:
        return value;
      default: return value;
    }
  }

  // Title and sleep are all that is carried over here; opening, activating and focus belong to
  // Accept. Sleep disables the window's widget, and with it the gadgets inside.
  void Apply(Object* obj, uint32_t attr) const override {
    QWidget* w = obj->widget;
    if (attr == MUIA_Window_Title) w->setWindowTitle(LabelText(obj->String(attr), false));
    if (attr == MUIA_Window_Sleep) w->setEnabled(!obj->Value(attr));
  }

  bool Get(Object* obj, uint32_t attr, IPTR* storage) const override {
    QWidget* w = obj->widget;
    switch (attr) {
      // The window counts as open while it is visible, whatever was stored.
      case MUIA_Window_Open: *storage = w && w->isVisible() ? 1 : 0; return true;
      case MUIA_Window_Window: *storage = w && w->isVisible() ? reinterpret_cast<IPTR>(w) : 0; return true;
      // Before the widget is built the stored edge answers, or -1 for centred, the same default
      // that Place uses. For the sizes below the default is the -1001 of Build.
      case MUIA_Window_LeftEdge: *storage = w ? w->x() : obj->Value(attr, -1); return true;
      case MUIA_Window_TopEdge: *storage = w ? w->y() : obj->Value(attr, -1); return true;
      case MUIA_Window_Width: *storage = w ? w->width() : obj->Value(attr, -1001); return true;
      case MUIA_Window_Height: *storage = w ? w->height() : obj->Value(attr, -1001); return true;
      // The gadget holding the window's keyboard focus (or last holding it), none when none.
      case MUIA_Window_ActiveObject: {
        const QWidget* f = w ? w->focusWidget() : nullptr;
        *storage = reinterpret_cast<IPTR>(f ? ObjectFromWidget(f) : nullptr);
        return true;
      }
      default: return ClassImpl::Get(obj, attr, storage);
    }
  }

  IPTR Method(Object* obj, Msg msg) const override {
    switch (static_cast<uint32_t>(msg[0])) {
      case MUIM_Group_InitChange:
      // The root object holds the layout, so a change bracket sent to the window is passed on to
      // it.
      case MUIM_Group_ExitChange: return DoMethodA(Root(obj), msg);
      case MUIM_Window_AddEventHandler:
      case MUIM_Window_RemEventHandler: return WindowHandlerMethod(obj, msg);
      default: return ClassImpl::Method(obj, msg);
    }
  }
};

// ---- Application --------------------------------------------------------------------------------------

class ApplicationClass : public ClassImpl {
 public:
  using ClassImpl::ClassImpl;
  void AfterInit(Object* obj) const override {
    // An application is active unless the creator said otherwise.
    if (!obj->Has(MUIA_Application_Active)) obj->Store(MUIA_Application_Active, 1);
  }
  QWidget* Build(Object*, QWidget*) const override { return nullptr; }
  IPTR Method(Object* obj, Msg msg) const override {
    switch (static_cast<uint32_t>(msg[0])) {
      case MUIM_Application_NewInput: {
        // The signal set is optional. It gets 0 when events were handled and another call may find
        // more, and 1 when there was nothing to do, so that the caller can go and wait.
        auto* sigs = reinterpret_cast<uint32_t*>(msg[1]);
        QCoreApplication::sendPostedEvents();
        // Without a Qt application the first test stops here, before the dispatcher is used. The
        // result covers this round only and not the posted events delivered just before.
        bool busy = QCoreApplication::instance() && QAbstractEventDispatcher::instance()->processEvents(QEventLoop::AllEvents);
        if (sigs) *sigs = busy ? 0 : 1;
        // Called after the events and outside Qt's own dispatching, so whatever it throws reaches
        // the caller of this method.
        RethrowPending();
        return 0;
      }
      case MUIM_Application_InputBuffered:
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        RethrowPending();
        return 0;
      case MUIM_Application_CheckRefresh:
        // Repaints and timers run, but clicks and keys stay queued, so a long operation can
        // refresh its window without being entered a second time by the user. RethrowPending is
        // left to the two calls above.
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        return 0;
      default: return ClassImpl::Method(obj, msg);
    }
  }
};

// ---- Registry ----------------------------------------------------------------------------------------

struct Registry {
  ClassImpl notify{"Notify.mui"};
  ApplicationClass application{"Application.mui", &notify};
  WindowClass window{"Window.mui", &notify};
  AreaClass area{"Area.mui", &notify};
  GroupClass group{"Group.mui", &area};
  RectangleClass rectangle{"Rectangle.mui", &area};
  TextClass text{"Text.mui", &area};
  StringClass string{"String.mui", &area};
  PropClass prop{"Prop.mui", &area};
  PropClass scrollbar{"Scrollbar.mui", &prop};
  MenuFamilyClass menustrip{"Menustrip.mui", &notify};
  MenuClass menu{"Menu.mui", &notify};
  MenuitemClass menuitem{"Menuitem.mui", &notify};
  VirtgroupClass virtgroup{"Virtgroup.mui", &group};
  ScrollgroupClass scrollgroup{"Scrollgroup.mui", &group};
  BitmapClass bitmap{"Bitmap.mui", &area};
  ListviewClass listview{"Listview.mui", &group};
  ListClass list{"List.mui", &area};
  CycleClass cycle{"Cycle.mui", &group};
  ImageClass image{"Image.mui", &area};
  RadioClass radio{"Radio.mui", &group};
  ColoradjustClass coloradjust{"Coloradjust.mui", &group};
  std::map<std::string, const ClassImpl*> byName;
  Registry() {
    // The root class notify is not in this list; it serves as a superclass and cannot be looked up
    // by name.
    for (const ClassImpl* c : {static_cast<const ClassImpl*>(&application), static_cast<const ClassImpl*>(&window),
                               static_cast<const ClassImpl*>(&area), static_cast<const ClassImpl*>(&group),
                               static_cast<const ClassImpl*>(&rectangle), static_cast<const ClassImpl*>(&text),
                               static_cast<const ClassImpl*>(&string), static_cast<const ClassImpl*>(&prop),
                               static_cast<const ClassImpl*>(&scrollbar), static_cast<const ClassImpl*>(&menustrip),
                               static_cast<const ClassImpl*>(&menu), static_cast<const ClassImpl*>(&menuitem),
                               static_cast<const ClassImpl*>(&virtgroup), static_cast<const ClassImpl*>(&scrollgroup),
                               static_cast<const ClassImpl*>(&bitmap), static_cast<const ClassImpl*>(&listview),
                               static_cast<const ClassImpl*>(&list), static_cast<const ClassImpl*>(&cycle),
                               static_cast<const ClassImpl*>(&image), static_cast<const ClassImpl*>(&radio),
                               static_cast<const ClassImpl*>(&coloradjust)})
      byName[c->Name()] = c;
  }
};

Registry& Classes() {
  // Built at the first lookup, so it does not depend on the order in which global objects of the
  // program are initialised.
  static Registry r;
  return r;
}

}  // namespace

// Looks the name up exactly, letter case included, and gives null for a name not registered. The
// name itself must not be null, since a string is made from it.
const ClassImpl* FindClass(const char* name) {
  auto& r = Classes();
  auto it = r.byName.find(name);
  return it == r.byName.end() ? nullptr : it->second;
}

// Builds the widget the first time and hands out the same one afterwards, moved to the new parent
// when that differs. A null parent leaves an existing widget where it is. The result is null for a
// null object and for classes without a widget, such as menus.
QWidget* EnsureWidget(Object* obj, QWidget* parent) {
  if (!obj) return nullptr;
  if (obj->widget) {
    if (parent && obj->widget->parentWidget() != parent) obj->widget->setParent(parent);
    return obj->widget;
  }
  QWidget* w = obj->custom ? BuildPanelWidget(obj, parent) : obj->impl->Build(obj, parent);
  if (!w) return nullptr;
  obj->widget = w;
  // The way back from a Qt widget to its object. The address is stored as a plain number, so it
  // means something only while the object lives.
  w->setProperty("orla_tk_object", QVariant::fromValue(reinterpret_cast<qulonglong>(obj)));
  // Last, because the Apply methods work on obj->widget, which has to be set by then.
  ApplyAll(obj);
  return w;
}

void ApplyAll(Object* obj) {
  if (!obj->widget) return;
  // Marks the time in which values flow from the object to the widget. WindowClass::Accept and the
  // menu items test this counter so as not to act on such values as if they were requests.
  ++obj->feedback;
  std::vector<uint32_t> keys;
  // The names are copied first because Apply may store attributes itself, as PropClass does with
  // MUIA_Prop_First, which could upset a loop over attrs.
  for (const auto& [a, v] : obj->attrs) keys.push_back(a);
  for (uint32_t a : keys) {
    // These three are requests that WindowClass::Accept carries out. Their stored values must not
    // open, raise or refocus a window while its widget is still being set up.
    if (a == MUIA_Window_Open || a == MUIA_Window_Activate || a == MUIA_Window_ActiveObject) continue;
    obj->impl->Apply(obj, a);
  }
  --obj->feedback;
}

}  // namespace orla::tk
