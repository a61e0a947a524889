// Attribute, method and special values of the toolkit objects. The values are the toolkit's
// public identifiers; the few the stand-in adds for itself are in the 0xfe00xxxx range.
#pragma once

#include <cstdint>

namespace orla::tk {

// Special values.
constexpr uint32_t MUIV_EveryTime = 0x49893131;
// Signed and pointer-wide so that it compares equal to a negative return id. Held in a uint32_t it
// would be 0xffffffff, which widened to 64 bits is 4294967295 and no longer -1.
constexpr intptr_t MUIV_Application_ReturnID_Quit = -1;
// A signal mask, not a signal number: 0x1000 is 1 << 12, so it can be or-ed into the set a program
// waits on and tested with &.
constexpr uint32_t SIGBREAKF_CTRL_C = 0x1000;
// Ends a tag list. Being zero, it also means that a tag computed as 0 cuts the list short, and
// what follows it is not read.
constexpr uint32_t TAG_DONE = 0;

// Methods.
constexpr uint32_t OM_ADDMEMBER = 265;
// The object taken out is not disposed of by this, under the BOOPSI and MUI rules: whoever removes
// it must add it elsewhere or dispose of it, while children still attached go with their parent.
constexpr uint32_t OM_REMMEMBER = 266;
constexpr uint32_t MUIM_Notify = 0x8042c9cb;
constexpr uint32_t MUIM_CallHook = 0x8042b96b;
// Brackets changes to the children of a group that may be on screen: InitChange, then OM_ADDMEMBER
// or OM_REMMEMBER calls, then ExitChange, which lays the group out again. An InitChange without
// its ExitChange leaves the layout pending, so early returns between the two need care.
constexpr uint32_t MUIM_Group_InitChange = 0x80420887;
constexpr uint32_t MUIM_Group_ExitChange = 0x8042d1cc;
// The heart of a MUI main loop: it returns a return id and fills in the signals to wait for. The
// program handles the id first and waits only when the signal set is not zero; waiting on an empty
// set would never wake it.
constexpr uint32_t MUIM_Application_NewInput = 0x80423ba6;
constexpr uint32_t MUIM_Application_InputBuffered = 0x80427e59;
constexpr uint32_t MUIM_Application_CheckRefresh = 0x80424d68;
constexpr uint32_t MUIM_List_InsertSingle = 0x804254d5;
constexpr uint32_t MUIM_List_Redraw = 0x80427993;
constexpr uint32_t MUIM_List_Clear = 0x8042ad89;
constexpr uint32_t MUIM_DeleteBubble = 0x804211af;
// Setup and Cleanup form a pair around the time an object has a display to draw on. Fonts, pens
// and event handlers obtained in Setup are given back in Cleanup, and the pair can run repeatedly
// in one object's life, so neither belongs in the constructor or destructor.
constexpr uint32_t MUIM_Setup = 0x80428354;
constexpr uint32_t MUIM_Cleanup = 0x8042d985;
// Asked after Setup, because sizes usually depend on the font, and before Draw, since the layout
// is made from the answers. A subclass adds its own needs to what its superclass has already put
// in.
constexpr uint32_t MUIM_AskMinMax = 0x80423874;
constexpr uint32_t MUIM_Draw = 0x80426f3f;
constexpr uint32_t MUIM_HandleEvent = 0x80426d66;
// An added handler node stays linked in the window until it is removed with
// MUIM_Window_RemEventHandler, so its memory must last that long and its contents must not move.
constexpr uint32_t MUIM_Window_AddEventHandler = 0x804203b7;
constexpr uint32_t MUIM_Window_RemEventHandler = 0x8042679e;
// Removes every notification of an object (the stand-in's own id).
constexpr uint32_t MUIM_KillNotifyAll = 0xfe000100;

// List positions of MUIM_List_InsertSingle / MUIM_List_Redraw.
constexpr intptr_t MUIV_List_Insert_Top = 0;
// The special positions are negative so that they cannot clash with real indexes, which count from
// 0. The same number means different things to different methods: -2 is Sorted when inserting but
// All when redrawing, so the Insert and Redraw names must not be mixed.
constexpr intptr_t MUIV_List_Insert_Active = -1;
constexpr intptr_t MUIV_List_Insert_Sorted = -2;
constexpr intptr_t MUIV_List_Insert_Bottom = -3;
constexpr intptr_t MUIV_List_Redraw_Active = -1;
constexpr intptr_t MUIV_List_Redraw_All = -2;
// Equal to MUIV_List_Insert_Active and MUIV_List_Redraw_Active, but here -1 means that no entry is
// active. Code that uses the active index to reach an entry has to test for it first.
constexpr intptr_t MUIV_List_Active_Off = -1;

// Notify level.
constexpr uint32_t MUIA_HelpLine = 0x8042a825;
constexpr uint32_t MUIA_HelpNode = 0x80420b85;
constexpr uint32_t MUIA_UserData = 0x80420313;
constexpr uint32_t MUIA_Family_Child = 0x8042c696;

// Application.
constexpr uint32_t MUIA_Application_Active = 0x804260ab;
constexpr uint32_t MUIA_Application_Author = 0x80424842;
constexpr uint32_t MUIA_Application_Base = 0x8042e07a;
constexpr uint32_t MUIA_Application_BrokerPri = 0x8042c8d0;
constexpr uint32_t MUIA_Application_Copyright = 0x8042ef4d;
constexpr uint32_t MUIA_Application_Description = 0x80421fc6;
constexpr uint32_t MUIA_Application_DiskObject = 0x804235cb;
constexpr uint32_t MUIA_Application_DoubleStart = 0x80423bc6;
constexpr uint32_t MUIA_Application_HelpFile = 0x804293f4;
constexpr uint32_t MUIA_Application_Iconified = 0x8042a07f;
constexpr uint32_t MUIA_Application_Menustrip = 0x804252d9;
constexpr uint32_t MUIA_Application_SingleTask = 0x8042a2c8;
constexpr uint32_t MUIA_Application_Title = 0x804281b8;
constexpr uint32_t MUIA_Application_UseCommodities = 0x80425ee5;
constexpr uint32_t MUIA_Application_Version = 0x8042b33f;
constexpr uint32_t MUIA_Application_Window = 0x8042bfe0;

// Window.
constexpr uint32_t MUIA_Window_Activate = 0x80428d2f;
constexpr uint32_t MUIA_Window_ActiveObject = 0x80427925;
constexpr uint32_t MUIA_Window_AltLeftEdge = 0x80422d65;
constexpr uint32_t MUIA_Window_AltTopEdge = 0x8042e99b;
constexpr uint32_t MUIA_Window_AltHeight = 0x8042cce3;
constexpr uint32_t MUIA_Window_AltWidth = 0x804260f4;
constexpr uint32_t MUIA_Window_AppWindow = 0x804280cf;
constexpr uint32_t MUIA_Window_Backdrop = 0x8042c0bb;
constexpr uint32_t MUIA_Window_Borderless = 0x80429b79;
constexpr uint32_t MUIA_Window_CloseGadget = 0x8042a110;
// Becomes true when the user asks for the window to close; under MUI the window does not close by
// itself. A notification on it usually sets MUIA_Window_Open to false or returns
// MUIV_Application_ReturnID_Quit.
constexpr uint32_t MUIA_Window_CloseRequest = 0x8042e86e;
constexpr uint32_t MUIA_Window_DefaultObject = 0x804294d7;
constexpr uint32_t MUIA_Window_DepthGadget = 0x80421923;
constexpr uint32_t MUIA_Window_DragBar = 0x8042045d;
constexpr uint32_t MUIA_Window_Height = 0x80425846;
constexpr uint32_t MUIA_Window_ID = 0x804201bd;
constexpr uint32_t MUIA_Window_LeftEdge = 0x80426c65;
constexpr uint32_t MUIA_Window_Menustrip = 0x8042855e;
constexpr uint32_t MUIA_Window_NoMenus = 0x80429df5;
// Setting it to true is a request that can fail, for example when the contents do not fit the
// screen. Reading it back tells whether the window really opened.
constexpr uint32_t MUIA_Window_Open = 0x80428aa0;
constexpr uint32_t MUIA_Window_PublicScreen = 0x804278e4;
constexpr uint32_t MUIA_Window_RefWindow = 0x804201f4;
constexpr uint32_t MUIA_Window_RootObject = 0x8042cba5;
constexpr uint32_t MUIA_Window_ScreenTitle = 0x804234b0;
constexpr uint32_t MUIA_Window_SizeGadget = 0x8042e33d;
constexpr uint32_t MUIA_Window_SizeRight = 0x80424780;
constexpr uint32_t MUIA_Window_Sleep = 0x8042e7db;
constexpr uint32_t MUIA_Window_Title = 0x8042ad3d;
constexpr uint32_t MUIA_Window_TopEdge = 0x80427c66;
constexpr uint32_t MUIA_Window_UseBottomBorderScroller = 0x80424e79;
constexpr uint32_t MUIA_Window_UseLeftBorderScroller = 0x8042433e;
constexpr uint32_t MUIA_Window_UseRightBorderScroller = 0x8042c05e;
constexpr uint32_t MUIA_Window_Width = 0x8042dcae;
constexpr uint32_t MUIA_Window_Window = 0x80426a42;

// Menus.
constexpr uint32_t MUIA_Menustrip_Enabled = 0x8042815b;
constexpr uint32_t MUIA_Menu_Enabled = 0x8042ed48;
constexpr uint32_t MUIA_Menu_Title = 0x8042a0e3;
constexpr uint32_t MUIA_Menuitem_Enabled = 0x8042ae0f;
constexpr uint32_t MUIA_Menuitem_Title = 0x804218be;
constexpr uint32_t MUIA_Menuitem_Checkit = 0x80425ace;
constexpr uint32_t MUIA_Menuitem_Checked = 0x8042562a;
constexpr uint32_t MUIA_Menuitem_CommandString = 0x8042b9cc;
// A bit mask of the sibling items to uncheck when this one is checked, bit n standing for item n.
// For a choice of three, item 0 takes 6 (binary 110), item 1 takes 5 and item 2 takes 3; inserting
// an item shifts the bits of those after it.
constexpr uint32_t MUIA_Menuitem_Exclude = 0x80420bc6;
constexpr uint32_t MUIA_Menuitem_Shortcut = 0x80422030;
// Lets the user uncheck a checked item by picking it again. It is left off for items tied together
// by Exclude, so that one of them stays checked.
constexpr uint32_t MUIA_Menuitem_Toggle = 0x80424d5c;
constexpr uint32_t MUIA_Menuitem_Trigger = 0x80426f32;

// Area.
constexpr uint32_t MUIA_Background = 0x8042545b;
constexpr uint32_t MUIA_ContextMenu = 0x8042b704;
constexpr uint32_t MUIA_ControlChar = 0x8042120b;
constexpr uint32_t MUIA_CycleChain = 0x80421ce7;
constexpr uint32_t MUIA_Disabled = 0x80423661;
constexpr uint32_t MUIA_Draggable = 0x80420b6e;
constexpr uint32_t MUIA_Dropable = 0x8042fbce;
constexpr uint32_t MUIA_FillArea = 0x804294a3;
constexpr uint32_t MUIA_FixHeight = 0x8042a92b;
constexpr uint32_t MUIA_FixHeightTxt = 0x804276f2;
constexpr uint32_t MUIA_FixWidth = 0x8042a3f1;
constexpr uint32_t MUIA_FixWidthTxt = 0x8042d044;
constexpr uint32_t MUIA_Font = 0x8042be50;
constexpr uint32_t MUIA_Frame = 0x8042ac64;
constexpr uint32_t MUIA_FramePhantomHoriz = 0x8042ed76;
constexpr uint32_t MUIA_FrameTitle = 0x8042d1c7;
constexpr uint32_t MUIA_Height = 0x80423237;
constexpr uint32_t MUIA_HorizDisappear = 0x80429615;
constexpr uint32_t MUIA_HorizWeight = 0x80426db9;
constexpr uint32_t MUIA_InnerBottom = 0x8042f2c0;
constexpr uint32_t MUIA_InnerLeft = 0x804228f8;
constexpr uint32_t MUIA_InnerRight = 0x804297ff;
constexpr uint32_t MUIA_InnerTop = 0x80421eb6;
constexpr uint32_t MUIA_InputMode = 0x8042fb04;
constexpr uint32_t MUIA_LeftEdge = 0x8042bec6;
constexpr uint32_t MUIA_MaxHeight = 0x804293e4;
constexpr uint32_t MUIA_MaxWidth = 0x8042f112;
constexpr uint32_t MUIA_ObjectID = 0x8042d76e;
constexpr uint32_t MUIA_Pressed = 0x80423535;
constexpr uint32_t MUIA_Selected = 0x8042654b;
constexpr uint32_t MUIA_ShortHelp = 0x80428fe3;
constexpr uint32_t MUIA_ShowMe = 0x80429ba8;
constexpr uint32_t MUIA_ShowSelState = 0x8042caac;
constexpr uint32_t MUIA_TopEdge = 0x8042509b;
constexpr uint32_t MUIA_VertDisappear = 0x8042d12f;
constexpr uint32_t MUIA_VertWeight = 0x804298d0;
// Sets the horizontal and vertical weight together. Weights share out space in proportion, within
// minimum and maximum sizes: at 100 and 50, two children divide 300 pixels into 200 and 100.
constexpr uint32_t MUIA_Weight = 0x80421d1f;
constexpr uint32_t MUIA_Width = 0xfe000001;  // inner size queries of the stand-in
constexpr uint32_t MUIA_WindowObject = 0x8042669e;

// Rectangle and text.
constexpr uint32_t MUIA_Rectangle_BarTitle = 0x80426689;
constexpr uint32_t MUIA_Rectangle_HBar = 0x8042c943;
constexpr uint32_t MUIA_Rectangle_VBar = 0x80422204;
constexpr uint32_t MUIA_Text_Contents = 0x8042f8dc;
constexpr uint32_t MUIA_Text_HiChar = 0x804218ff;
constexpr uint32_t MUIA_Text_PreParse = 0x8042566d;
constexpr uint32_t MUIA_Text_SetMax = 0x80424d0a;
constexpr uint32_t MUIA_Text_SetMin = 0x80424e10;
constexpr uint32_t MUIA_Text_SetVMax = 0xfe000003;

// String, prop, scroll bar.
constexpr uint32_t MUIA_String_Accept = 0x8042e3e1;
constexpr uint32_t MUIA_String_Acknowledge = 0x8042026c;
constexpr uint32_t MUIA_String_AdvanceOnCR = 0x804226de;
constexpr uint32_t MUIA_String_Contents = 0x80428ffd;
constexpr uint32_t MUIA_String_Format = 0x80427484;
constexpr uint32_t MUIA_String_Integer = 0x80426e8a;
// Counts the terminating zero byte, as in MUI: a value of 80 leaves room for 79 bytes of text.
constexpr uint32_t MUIA_String_MaxLen = 0x80424984;
constexpr uint32_t MUIA_String_Reject = 0x8042179c;
constexpr uint32_t MUIA_String_Secret = 0x80428769;
// Set only: selects the whole contents (the stand-in's own id).
constexpr uint32_t MUIA_String_SelectAll = 0xfe000004;
// Entries (a nullptr-ended array) a string gadget offers in a drop-down list beside its text.
constexpr uint32_t MUIA_String_Popup = 0xfe000005;
constexpr uint32_t MUIA_Prop_Entries = 0x8042fbdb;
// The top position, from 0 up to Entries minus Visible: with 100 entries and 20 visible the last
// useful value is 80. When everything is visible it stays 0.
constexpr uint32_t MUIA_Prop_First = 0x8042d4b2;
constexpr uint32_t MUIA_Prop_Horiz = 0x8042f4f3;
constexpr uint32_t MUIA_Prop_UseWinBorder = 0x8042deee;
constexpr uint32_t MUIA_Prop_Visible = 0x8042fea6;
constexpr uint32_t MUIA_Scrollbar_Type = 0x8042fb6b;

// List.
constexpr uint32_t MUIA_List_Active = 0x8042391c;
constexpr uint32_t MUIA_List_AdjustHeight = 0x8042850d;
constexpr uint32_t MUIA_List_AdjustWidth = 0x8042354a;
constexpr uint32_t MUIA_List_AutoVisible = 0x8042a445;
constexpr uint32_t MUIA_List_CompareHook = 0x80425c14;
// Makes the list's own copy of an inserted entry, which the destruct hook later frees. The two
// must match in how they allocate; without them the list keeps the caller's pointers, which then
// have to outlive it.
constexpr uint32_t MUIA_List_ConstructHook = 0x8042894f;
constexpr uint32_t MUIA_List_DestructHook = 0x804297ce;
// Turns an entry into the strings of its columns. With MUIA_List_Title set to true, MUI also calls
// it with a null entry to get the column titles, so the hook must test for null before reading.
constexpr uint32_t MUIA_List_DisplayHook = 0x8042b4d5;
constexpr uint32_t MUIA_List_DragSortable = 0x80426099;
constexpr uint32_t MUIA_List_DropMark = 0x8042aba6;
// Attribute ids 0xfe000001 to 0xfe000005 are taken, spread over several sections in no order, so
// search the whole header before choosing a new one. A repeated id would compile here but make two
// attributes indistinguishable.
constexpr uint32_t MUIA_List_Entries = 0xfe000002;  // entry count, read only
constexpr uint32_t MUIA_List_Format = 0x80423c0a;
constexpr uint32_t MUIA_List_MinLineHeight = 0x8042d1c3;
constexpr uint32_t MUIA_List_MultiTestHook = 0x8042c2c6;
// Set to true around a long run of inserts and back to false afterwards, so that the list is
// redrawn once instead of after each entry.
constexpr uint32_t MUIA_List_Quiet = 0x8042d8c7;
constexpr uint32_t MUIA_List_ShowDropMarks = 0x8042c6f3;
constexpr uint32_t MUIA_List_SourceArray = 0x8042c0a0;
constexpr uint32_t MUIA_List_Title = 0x80423e66;

// Groups.
constexpr uint32_t MUIA_Group_ActivePage = 0x80424199;
constexpr uint32_t MUIA_Group_Child = 0x804226e6;
// Makes a grid filled row by row: six children in 2 columns give 3 rows. The child count should be
// a multiple of the columns, so conditional children need a placeholder.
constexpr uint32_t MUIA_Group_Columns = 0x8042f416;
constexpr uint32_t MUIA_Group_Horiz = 0x8042536b;
constexpr uint32_t MUIA_Group_HorizSpacing = 0x8042c651;
constexpr uint32_t MUIA_Group_PageMode = 0x80421a5f;
constexpr uint32_t MUIA_Group_Rows = 0x8042b68f;
constexpr uint32_t MUIA_Group_SameHeight = 0x8042037e;
constexpr uint32_t MUIA_Group_SameWidth = 0x8042b3ec;
constexpr uint32_t MUIA_Group_Spacing = 0x8042866d;
constexpr uint32_t MUIA_Group_VertSpacing = 0x8042e1bf;
constexpr uint32_t MUIA_Listview_ClickColumn = 0x8042d1b3;
constexpr uint32_t MUIA_Listview_DefClickColumn = 0x8042b296;
constexpr uint32_t MUIA_Listview_DoubleClick = 0x80424635;
constexpr uint32_t MUIA_Listview_DragType = 0x80425cd3;
constexpr uint32_t MUIA_Listview_Input = 0x8042682d;
constexpr uint32_t MUIA_Listview_List = 0x8042bcce;
constexpr uint32_t MUIA_Listview_MultiSelect = 0x80427e08;
constexpr uint32_t MUIA_Listview_ScrollerPos = 0x8042b1b4;
constexpr uint32_t MUIA_Listview_SelectChange = 0x8042178f;
constexpr uint32_t MUIA_Virtgroup_Input = 0x80427f7e;
constexpr uint32_t MUIA_Virtgroup_Left = 0x80429371;
constexpr uint32_t MUIA_Virtgroup_Top = 0x80425200;
constexpr uint32_t MUIA_Scrollgroup_Contents = 0x80421261;
constexpr uint32_t MUIA_Scrollgroup_FreeHoriz = 0x804292f3;
constexpr uint32_t MUIA_Scrollgroup_FreeVert = 0x804224f2;
constexpr uint32_t MUIA_Scrollgroup_HorizBar = 0x8042b63d;
constexpr uint32_t MUIA_Scrollgroup_VertBar = 0x8042cdc0;
constexpr uint32_t MUIA_Radio_Entries = 0x8042b6a1;
constexpr uint32_t MUIA_Radio_Active = 0x80429b41;
constexpr uint32_t MUIA_Cycle_Entries = 0x80420629;
constexpr uint32_t MUIA_Cycle_Active = 0x80421788;
// MUI colour parts span the full 32 bits, unlike the 0xRRGGBB colours of the drawing calls. An
// 8-bit part is widened by multiplying with 0x01010101: 0x80 becomes 0x80808080, and 0xff becomes
// 0xffffffff.
constexpr uint32_t MUIA_Coloradjust_Red = 0x80420eaa;
constexpr uint32_t MUIA_Coloradjust_Green = 0x804285ab;
constexpr uint32_t MUIA_Coloradjust_Blue = 0x8042b8a3;
constexpr uint32_t MUIA_Coloradjust_ModeID = 0x8042ec59;
constexpr uint32_t MUIA_Coloradjust_RGB = 0x8042f899;

// Images and bitmaps.
constexpr uint32_t MUIA_Image_FontMatch = 0x8042815d;
constexpr uint32_t MUIA_Image_FontMatchHeight = 0x80429f26;
constexpr uint32_t MUIA_Image_FontMatchWidth = 0x804239bf;
constexpr uint32_t MUIA_Image_FreeHoriz = 0x8042da84;
constexpr uint32_t MUIA_Image_FreeVert = 0x8042ea28;
constexpr uint32_t MUIA_Image_OldImage = 0x80424f3d;
constexpr uint32_t MUIA_Image_Spec = 0x804233d5;
constexpr uint32_t MUIA_Image_State = 0x8042a3ad;
constexpr uint32_t MUIA_Bitmap_Bitmap = 0x804279bd;
constexpr uint32_t MUIA_Bitmap_Height = 0x80421560;
constexpr uint32_t MUIA_Bitmap_MappingTable = 0x8042e23d;
constexpr uint32_t MUIA_Bitmap_Precision = 0x80420c74;
constexpr uint32_t MUIA_Bitmap_SourceColors = 0x80425360;
constexpr uint32_t MUIA_Bitmap_Transparent = 0x80422805;
constexpr uint32_t MUIA_Bitmap_UseFriend = 0x804239d8;
constexpr uint32_t MUIA_Bitmap_Width = 0x8042eb3a;

// Frames, fonts, input modes, standard images.
constexpr int32_t MUIV_Frame_None = 0;
constexpr int32_t MUIV_Frame_Button = 1;
constexpr int32_t MUIV_Frame_ImageButton = 2;
constexpr int32_t MUIV_Frame_Text = 3;
constexpr int32_t MUIV_Frame_String = 4;
constexpr int32_t MUIV_Frame_InputList = 6;
constexpr int32_t MUIV_Frame_Prop = 7;
constexpr int32_t MUIV_Frame_Group = 9;
// Negative because MUIA_Font otherwise carries a font pointer. It must be widened as a signed
// value: going through uint32_t would turn -7 into 4294967289 on a 64-bit system.
constexpr int32_t MUIV_Font_Button = -7;
constexpr int32_t MUIV_InputMode_None = 0;
// The button acts on release: Pressed turns true on the press and false on letting go, so
// notifications for a click wait for false. Toggle instead flips Selected with each press.
constexpr int32_t MUIV_InputMode_RelVerify = 1;
constexpr int32_t MUIV_InputMode_Immediate = 2;
constexpr int32_t MUIV_InputMode_Toggle = 3;
constexpr int32_t MUII_ButtonBack = 2;
constexpr int32_t MUII_ArrowDown = 12;
constexpr int32_t MUII_ArrowLeft = 13;
constexpr int32_t MUII_ArrowRight = 14;
constexpr int32_t MUII_CheckMark = 15;
constexpr int32_t MUII_BACKGROUND = 128;

}  // namespace orla::tk
