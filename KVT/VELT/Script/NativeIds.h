// Names and ids of the 211 rows of the front end's native table, in table order.
//
// The ids are the values that script modules carry in their import tables. They are listed as
// given rather than computed, since not every id is the CRC-32 of its row's name.
#pragma once

#include <cstdint>

namespace velt
{

// Pairs a row's name with its id. The third fact about a row, its table position, is not stored:
// it is the index of the pair in kNativeIds, so moving a pair changes what NativeRowOf answers for
// it.
struct NativeId
{
    // A NUL-ended literal, compared character by character and with case by both lookups below. It
    // must not be null, since they read through it without a test.
    const char* name;
    // Must not be 0: a native table ends at the first row with id 0, and NativeIdOf answers 0 when
    // it finds nothing. A row with that id would cut off the rows after it.
    std::uint32_t id;
};

// Sizes the list below, and with it the tables that the Add...Rows functions fill, which have one
// entry more (212) to leave room for the closing row with id 0. The last real position is 210.
// Raise it together with the list: too many pairs for the size do not compile, but too few leave
// trailing pairs with a null name, which a search that gets that far would read through.
constexpr int kNativeRows = 211;

// The order matters as much as the contents. The number after each pair is its index, and natives
// are put into their table by that index: FENative_EnableSaveGames stands at 148, so its function
// goes into entry 148. A pair added in the middle moves those after it; code that asks NativeRowOf
// follows by itself, while the numbers in NativeRow below and the trailing comments have to be
// changed by hand. Being constexpr lets the compiler search the list, and inline gives the files
// that include it one shared copy.
inline constexpr NativeId kNativeIds[kNativeRows] = {
    {"FENative_SetPosX", 0xBECB753E},                   // 0
    {"FENative_SetPosY", 0xC9CC45A8},                   // 1
    {"FENative_SetPosZ", 0x50C51412},                   // 2
    {"FENative_SetWidth", 0x2E7468AF},                  // 3
    {"FENative_SetHeight", 0xA37C655A},                 // 4
    {"FENative_GetPosX", 0x61B0B5F6},                   // 5
    {"FENative_GetPosY", 0x16B78560},                   // 6
    {"FENative_GetPosZ", 0x8FBED4DA},                   // 7
    {"FENative_GetWidth", 0xF10FA867},                  // 8
    {"FENative_GetHeight", 0x7C07A592},                 // 9
    {"FENative_GetExtent", 0xCF38A15D},                 // 10
    {"FENative_GetFlags", 0xBA6D975F},                  // 11
    {"FENative_SetFlags", 0x2E30E25A},                  // 12
    {"FENative_ClearFlags", 0x93A44FD7},                // 13
    {"FENative_GetId", 0x667F4D0C},                     // 14
    {"FENative_SetPosition", 0x9C6013A7},               // 15
    {"FENative_SetColour", 0xA9F7790F},                 // 16
    {"FENative_SetRed", 0x5E1E9C20},                    // 17
    {"FENative_SetGreen", 0x33C378CB},                  // 18
    {"FENative_SetBlue", 0x43A98C44},                   // 19
    {"FENative_SetAlpha", 0xDAA0DDFE},                  // 20
    {"FENative_GetRotationX", 0xE14FEF3F},              // 21
    {"FENative_GetRotationY", 0x9648DFA9},              // 22
    {"FENative_GetRotationZ", 0x0F418E13},              // 23
    {"FENative_SetRotation", 0xD930679E},               // 24
    {"FENative_SetRotationX", 0x72DE57E2},              // 25
    {"FENative_SetRotationY", 0x05D96774},              // 26
    {"FENative_SetRotationZ", 0x9CD036CE},              // 27
    {"FENative_FindObject", 0xAA7E3A40},                // 28
    {"FENative_GetChild", 0xBDCF0A75},                  // 29
    {"FENative_GetNextSibling", 0xB4A05DB2},            // 30
    {"FENative_GetParent", 0xED176A6A},                 // 31
    {"FENative_GetChildCount", 0x323FE419},             // 32
    {"FENative_FindUserData", 0x1A3C2A7E},              // 33
    {"FENative_StopTrack", 0xB15302AF},                 // 34
    {"FENative_FadeAlpha", 0xF902F503},                 // 35
    {"FENative_FadeColour", 0x1CBDB173},                // 36
    {"FENative_MoveTo", 0xD720D677},                    // 37
    {"FENative_StartTimer", 0x43321273},                // 38
    {"FENative_ResizeTo", 0xC3AFA535},                  // 39
    {"FENative_SetLayerInputBlocked", 0xB61FE3D0},      // 40
    {"FENative_PlayLayerImage", 0x4EB7C849},            // 41
    {"FENative_AddImageTrigger", 0xFB26210D},           // 42
    {"FENative_RemoveImageTrigger", 0xCDF80287},        // 43
    {"FENative_PlayModelSpline", 0x1A63B020},           // 44
    {"FENative_SetModelOrientationFlag", 0x2D0A6A59},   // 45
    {"FENative_SetKindWord", 0x28F77E9B},               // 46
    {"FENative_PlayCardSpline", 0x77E38ADD},            // 47
    {"FENative_SetCardOrientationFlag", 0x70D47C4C},    // 48
    {"FENative_SetKindWordB", 0xA03F9FAC},              // 49
    {"FENative_SetKindWord2", 0xFF5BCC7E},              // 50
    {"FENative_PlayCameraPath", 0xAA490766},            // 51
    {"FENative_PlayFrames", 0x857E56E5},                // 52
    {"FENative_PlayObjectPath", 0x5757D397},            // 53
    {"FENative_GetKindWord", 0x876FBB30},               // 54
    {"FENative_SetSpriteImage", 0xF3D1777C},            // 55
    {"FENative_RestartFrameProgram", 0xCCBA2F15},       // 56
    {"FENative_GotoFrameLabel", 0xFC49FC3C},            // 57
    {"FENative_SetFrame", 0xF748FE80},                  // 58
    {"FENative_SetImageSet", 0x0A8FC286},               // 59
    {"FENative_GetKindWord2", 0x7E310ECA},              // 60
    {"FENative_SetSliderValue", 0x29188C42},            // 61
    {"FENative_PlayPuppetAnim", 0x8194E813},            // 62
    {"FENative_PlayPuppetAnimKept", 0x8CB89636},        // 63
    {"FENative_PlayPuppetAnimEx", 0xE0EFA400},          // 64
    {"FENative_SetPuppetAnimSlot", 0xE6D71212},         // 65
    {"FENative_SetPuppetAnimSlotEnd", 0xC07A5A79},      // 66
    {"FENative_SetPuppetAnimSlotCount", 0x366C956E},    // 67
    {"FENative_SetPuppetAnimSlotCountEnd", 0x389D2BF4}, // 68
    {"FENative_PuppetRampDown", 0x99F2BDE5},            // 69
    {"FENative_PuppetRampUp", 0x2B6FFE5D},              // 70
    {"FENative_AnimServiceCall", 0x67469364},           // 71
    {"FENative_PlayPuppetPath", 0x3E951F8F},            // 72
    {"FENative_PlayPuppetSpline", 0x93D40B6D},          // 73
    {"FENative_GetSelectedEntry", 0x74392346},          // 74
    {"FENative_GetSelectedIndex", 0x824D70CC},          // 75
    {"FENative_SelectChild", 0x8E1315AE},               // 76
    {"FENative_SelectIndex", 0x942091AE},               // 77
    {"FENative_SetSelectedIndexField", 0xD2080811},     // 78
    {"FENative_RefreshMenuFocus", 0x7867EB2F},          // 79
    {"FENative_SetTextOptions", 0x11E4F9A4},            // 80
    {"FENative_ClearTextOptions", 0xA9F6DA46},          // 81
    {"FENative_GetKindWordB", 0x706C6FE3},              // 82
    {"FENative_SetText", 0x6E43D8AA},                   // 83
    {"FENative_SetTextVariant", 0x41E8352D},            // 84
    {"FENative_RefreshText", 0x41B440DC},               // 85
    {"FENative_SetParticleEmitter", 0xE1570DBE},        // 86
    {"FENative_SetKindWordC", 0x579695A0},              // 87
    {"FENative_AddDataField", 0xBC65347C},              // 88
    {"FENative_GetDataU8", 0x95F58B60},                 // 89
    {"FENative_GetDataU16", 0x535FBA03},                // 90
    {"FENative_GetDataU32", 0x66041C98},                // 91
    {"FENative_GetDataByte", 0xC3AF2CE6},               // 92
    {"FENative_GetDataShort", 0x57D2C6B1},              // 93
    {"FENative_GetDataInt", 0x6289602A},                // 94
    {"FENative_GetDataFloat", 0x2743F2A3},              // 95
    {"FENative_GetDataAddress", 0x142D3999},            // 96
    {"FENative_SetDataU8", 0x0095BA22},                 // 97
    {"FENative_SetDataU16", 0xCB18FA8E},                // 98
    {"FENative_SetDataU32", 0xFE435C15},                // 99
    {"FENative_SetDataByte", 0x56CF1DA4},               // 100
    {"FENative_SetDataShort", 0xCF95863C},              // 101
    {"FENative_SetDataInt", 0xFACE20A7},                // 102
    {"FENative_SetDataFloat", 0xB4D24A7E},              // 103
    {"FENative_SetDataElement", 0x0A028ED0},            // 104
    {"FENative_Crc32", 0x0B930A71},                     // 105
    {"FENative_HashString", 0xBF82FA90},                // 106
    {"FENative_HashWideString", 0x598AED38},            // 107
    {"FENative_SecondArg", 0x51F0BB17},                 // 108
    {"FENative_ExitByIndex", 0x4911DFDA},               // 109
    {"FENative_ExitToNode", 0xA79A636E},                // 110
    {"FENative_RequestExit", 0xD7DBF55D},               // 111
    {"FENative_FinishLeave", 0x6A6DB2E7},               // 112
    {"FENative_FinishSwap", 0xF827C9B9},                // 113
    {"FENative_SetScreenInputBlocked", 0x849D698F},     // 114
    {"FENative_FindLayer", 0x2B898784},                 // 115
    {"FENative_FindObjectInLayer", 0x7BDA7676},         // 116
    {"FENative_PostMixingDesk", 0xB1611C6E},            // 117
    {"FENative_PostAudioNotify", 0x731EBBF4},           // 118
    {"FENative_True1", 0x5DCA416A},                     // 119
    {"FENative_Nothing1", 0xFD2FDD87},                  // 120
    {"FENative_GetSceneVector3", 0x0149AF81},           // 121
    {"FENative_GetSceneVector4", 0x32AEE7AF},           // 122
    {"FENative_GetSceneVector5", 0x45A9D739},           // 123
    {"FENative_GetSceneVector6", 0xDCA08683},           // 124
    {"FENative_GetSceneVector0", 0x20103BDB},           // 125
    {"FENative_GetSceneVector1", 0x57170B4D},           // 126
    {"FENative_GetSceneVector2", 0xCE1E5AF7},           // 127
    {"FENative_SetSceneVector3", 0x335FDD98},           // 128
    {"FENative_SetSceneVector4", 0x4DB054D8},           // 129
    {"FENative_SetSceneVector5", 0x3AB7644E},           // 130
    {"FENative_SetSceneVector6", 0xA3BE35F4},           // 131
    {"FENative_SetSceneVector0", 0x051BB0C5},           // 132
    {"FENative_SetSceneVector1", 0x721C8053},           // 133
    {"FENative_SetSceneVector2", 0xEB15D1E9},           // 134
    {"FENative_Random", 0x39822A68},                    // 135
    {"FENative_SetRandomSeed", 0x87F0B077},             // 136
    {"FENative_RunCommand", 0x4B406AEC},                // 137
    {"FENative_GetLoadsetIndex", 0x8EA35429},           // 138
    {"FENative_UnloadLoadset", 0x9B6F6C47},             // 139
    {"FENative_LoadLoadset", 0xF85D6976},               // 140
    {"FENative_SetAppMode", 0x3E9EF564},                // 141
    {"FENative_GetUnlockCode", 0x97C60766},             // 142
    {"FENative_True2", 0xFD6247EE},                     // 143
    {"FENative_False1", 0xE341AA17},                    // 144
    {"FENative_SetLanguage", 0xEBD71539},               // 145
    {"FENative_UseStandardControls", 0xE98A7B24},       // 146
    {"FENative_UseAlternativeControls", 0xC9F19505},    // 147
    {"FENative_EnableSaveGames", 0xDF88F8FD},           // 148
    {"FENative_SetSaveDialogFunction", 0x3A706DBD},     // 149
    {"FENative_SetSaveReportFunction", 0xAD3FAB1C},     // 150
    {"FENative_SaveDialogDone", 0x36C741A6},            // 151
    {"FENative_StartSaveOperation", 0xC91A7EFB},        // 152
    {"FENative_ReadSaveSlot", 0xA6BD0E03},              // 153
    {"FENative_WriteSaveSlot", 0x5F861A86},             // 154
    {"FENative_ClearSaveSlot", 0x953B6F60},             // 155
    {"FENative_False2", 0x34661EE7},                    // 156
    {"FENative_Tick", 0x3B151B72},                      // 157
    {"FENative_SetSaveName", 0x0462D91D},               // 158
    {"FENative_StartMatch", 0xA6049946},                // 159
    {"FENative_EndMatch", 0x055A6B16},                  // 160
    {"FENative_SetTimeBase", 0xDE784913},               // 161
    {"FENative_ShowStadium", 0xBCCC1BC3},               // 162
    {"FENative_SetFrontendMode", 0x518AC7F3},           // 163
    {"FENative_PlayMovie", 0x0C3600C2},                 // 164
    {"FENative_Quit", 0xD73CE7E4},                      // 165
    {"FENative_HideLoadScreen", 0xA72E99B7},            // 166
    {"FENative_ResetFlagRender", 0x029F2403},           // 167
    {"FENative_SetPlayActive", 0x1FC68258},             // 168
    {"FENative_Nothing2", 0x5E575C3D},                  // 169
    {"FENative_PlayIntroCutscene", 0x803D82CC},         // 170
    {"FENative_SpeechA", 0x764CF55A},                   // 171
    {"FENative_SpeechD", 0x72ED43A3},                   // 172
    {"FENative_SpeechC", 0x7F79B9B4},                   // 173
    {"FENative_SpeechB", 0xC636AF30},                   // 174
    {"FENative_ApplyDisplayMode", 0xBAD95323},          // 175
    {"FENative_FindDisplayMode", 0x64F9CE90},           // 176
    {"FENative_GetDisplayMode", 0x1A3D0B3B},            // 177
    {"FENative_EnableForceFeedback", 0x82710297},       // 178
    {"FENative_SetViewFlag", 0xE5A136D8},               // 179
    {"FENative_Nothing3", 0xD8E645B9},                  // 180
    {"FENative_Nothing4", 0xA478A025},                  // 181
    {"FENative_Nothing5", 0x0B8EA0AE},                  // 182
    {"FENative_Nothing6", 0x6D16D7FD},                  // 183
    {"FENative_Nothing7", 0xE6BA8C62},                  // 184
    {"FENative_Nothing8", 0x274F0507},                  // 185
    {"FENative_EnableWorldRender", 0x07B16242},         // 186
    {"FENative_SetGamePaused", 0xD95D0834},             // 187
    {"FENative_IsGamePaused", 0xD23283B7},              // 188
    {"FENative_GetKeyBinding", 0x40BC3633},             // 189
    {"FENative_SetKeyBinding", 0x3402FA7F},             // 190
    {"FENative_GetPressedInput", 0x86CEAA38},           // 191
    {"FENative_ReleaseKey", 0x94306A7F},                // 192
    {"FENative_IsCodeForDevice", 0xC32D122F},           // 193
    {"FENative_GetPadRecordWord", 0x37B03CB4},          // 194
    {"FENative_SetPadReading", 0x27AAC27C},             // 195
    {"FENative_SaveKeyConfig", 0x1C9246B6},             // 196
    {"FENative_LoadKeyConfig", 0x9532A309},             // 197
    {"FENative_False3", 0xF13848E9},                    // 198
    {"FENative_Nothing9", 0x9950DF82},                  // 199
    {"FENative_LinkStatus", 0x341FA002},                // 200
    {"FENative_LinkSend", 0x05B032F5},                  // 201
    {"FENative_LinkReceive", 0xAA975B74},               // 202
    {"FENative_False4", 0x111A8519},                    // 203
    {"FENative_SetCardAwarded", 0xBCAF61FD},            // 204
    {"FENative_CountCards", 0xFD54FACA},                // 205
    {"FENative_GetDisplayFlag", 0x674BE9D6},            // 206
    {"FENative_ShowCardInTent", 0xB3659513},            // 207
    {"FENative_QueryAnimTrigger", 0x6A7E8860},          // 208
    {"FENative_StartGameAudio", 0xB1A9A1DD},            // 209
    {"FENative_DebugTrace", 0x6462FA0B},                // 210
};

// The id of a row's name; 0 when no row has it.
constexpr std::uint32_t NativeIdOf(const char* name)
{
    // Searches from position 0 and stops at the first equal name, so of two pairs with the same
    // name only the earlier would be found. It can run in the compiler or at run time, and a miss
    // costs a walk over the whole list.
    for (const NativeId& row : kNativeIds)
    {
        const char* a = row.name;
        const char* b = name;
        // Testing *a alone is enough to stay inside both texts. If the name asked for ends first,
        // its NUL differs from the nonzero *a and the loop stops there; if both end together, *a
        // is 0 and it stops as well.
        while (*a && *a == *b)
        {
            ++a;
            ++b;
        }
        // Equal here means that both texts ended together, since the loop does not stop on equal
        // characters other than NUL. A shared beginning is not a match: asked for
        // FENative_SetTextVariant, row 83 (FENative_SetText) stops with NUL against 'V', and the
        // search goes on to row 84, which answers 0x41E8352D.
        if (*a == *b)
            return row.id;
    }
    // No listed id is 0, so this answer cannot be mistaken for a row. Test for it before putting
    // the result into a table, where 0 would mark the end.
    return 0;
}

// The table position of a row's name, checked when compiled.
consteval int NativeRowOf(const char* name)
{
    // Runs only in the compiler, so a call such as the ones in AddSaveRows leaves just a number
    // behind: FENative_Tick gives 157, with no search at start-up. The argument must therefore be
    // a constant, such as a literal; a name known only at run time can be looked up with
    // NativeIdOf, which gives the id instead of the position.
    for (int i = 0; i < kNativeRows; ++i)
    {
        const char* a = kNativeIds[i].name;
        const char* b = name;
        // Stops at the first difference or at the end of the listed name. Looking for
        // FENative_False2, row 144 (FENative_False1) runs equal up to its last character, where
        // '1' differs from '2', and row 156 is the one that runs to the end.
        while (*a && *a == *b)
        {
            ++a;
            ++b;
        }
        // Holds only when both names are used up. It fails for a listed name that is longer, as
        // when FENative_SetText is sought and row 80 (FENative_SetTextOptions) stops at 'O'
        // against NUL, and for one that is shorter, as when FENative_SetKindWord2 is sought and
        // row 46 (FENative_SetKindWord) stops at NUL against '2'.
        if (*a == *b)
            return i;
    }
    // Nothing is thrown at run time. A throw cannot be part of a constant evaluation, so reaching
    // this line makes the call fail to compile: a misspelt or removed name stops the build instead
    // of yielding a position that would write outside the table or over another row.
    throw "no native of that name";
}

// Table positions of the DataStore rows.
enum NativeRow : int
{
    // These numbers are written by hand and must equal the indexes in kNativeIds; nothing here
    // compares the two. They run without a gap from 88 to 108, so a pair added or removed before
    // position 88 shifts all of them by one. The enum is unscoped, so a value converts to int and
    // can index a table directly.
    ROW_AddDataField = 88,
    // The typed readers, 89 to 95, and the typed writers, 97 to 103, list their types in the same
    // order, so a writer stands 8 after its reader: GetDataU8 at 89 and SetDataU8 at 97,
    // GetDataFloat at 95 and SetDataFloat at 103. Keep both runs in step when a type is added.
    ROW_GetDataU8 = 89,
    ROW_GetDataU16 = 90,
    ROW_GetDataU32 = 91,
    ROW_GetDataByte = 92,
    ROW_GetDataShort = 93,
    ROW_GetDataInt = 94,
    ROW_GetDataFloat = 95,
    // Stands between the two runs and has no writer of its own: 96 + 8 is 104, which is
    // SetDataElement, so the distance of 8 must not be used from here.
    ROW_GetDataAddress = 96,
    ROW_SetDataU8 = 97,
    ROW_SetDataU16 = 98,
    ROW_SetDataU32 = 99,
    ROW_SetDataByte = 100,
    ROW_SetDataShort = 101,
    ROW_SetDataInt = 102,
    ROW_SetDataFloat = 103,
    ROW_SetDataElement = 104,
    ROW_Crc32 = 105,
    ROW_HashString = 106,
    ROW_HashWideString = 107,
    // The last position named here; the next row, 109, is FENative_ExitByIndex. Rows past this
    // point have no constant and are found by name through NativeRowOf.
    ROW_SecondArg = 108,
};

} // namespace velt
