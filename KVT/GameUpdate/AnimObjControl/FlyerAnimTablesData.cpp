// The built-in rows of the two flyer animation tables and the base table.
#include "GameUpdate/AnimObjControl/FlyerAnimTables_local.h"

#include <initializer_list>

namespace
{

// The position is the row number that the build function and the base table use, so a name
// inserted in the middle shifts every row after it. A list that is too short still compiles and
// leaves null names at the end. Names may repeat: rows 22 and 61 name the same animation but carry
// different contact data.
constexpr const char* kMediumNames[kFlyerMediumRows] = {
    "med_na_na_hover_c",
    "med_na_na_hover_c_lb",
    "med_na_na_fly_c",
    "med_na_na_fly_c_lb",
    "med_na_na_fly_bst_c",
    "med_na_na_fly_bst_c_lb",
    "med_na_na_flyleft_c",
    "med_na_na_flyleft_c_lb",
    "med_na_na_flyright_c",
    "med_na_na_flyright_c_lb",
    "med_na_kpch_brake_c",
    "med_na_na_slowdown_c_lb",
    "med_na_kpch_shiftweight_na",
    "med_na_kpch_lookleft_na",
    "med_na_kpch_lookright_na",
    "med_na_bt_swishbat_na",
    "med_na_bt_hover_c",
    "med_na_bt_fly_c",
    "med_na_bt_fly_bst",
    "med_na_bt_flyleft_c",
    "med_na_bt_flyright_c",
    "med_na_bt_brake_c",
    "med_na_kpch_gethit_f",
    "med_na_kpch_gethit_r",
    "med_na_kpch_gethit_b",
    "med_na_kpch_gethit_l",
    "med_na_bt_gethit_f",
    "med_na_bt_gethit_r",
    "med_na_bt_gethit_b",
    "med_na_bt_gethit_l",
    "med_na_kpch_catch_fs_lb",
    "med_na_kpch_catch_rs_lb",
    "med_na_kpch_catch_bs_lb",
    "med_na_kpch_catch_ls_lb",
    "med_na_kpch_catch_fh_lb",
    "med_na_kpch_catch_rh_lb",
    "med_na_kpch_catch_lh_lb",
    "med_na_kpch_throw_ph_lb",
    "med_na_kpch_throw_ch_lb",
    "med_na_kpch_throw_fs_lb",
    "med_na_kpch_throw_rs_lb",
    "med_na_kpch_throw_bs_lb",
    "med_na_kpch_throw_ls_lb",
    "med_na_kpch_throw_fh_lb",
    "med_na_kpch_throw_rh_lb",
    "med_na_kpch_throw_bh_lb",
    "med_na_kpch_throw_lh_lb",
    "med_na_ch_tackle10m_x_lb",
    "med_na_kpch_underlegcatch_ls_lb",
    "med_na_kpch_catchstrait_1_lb",
    "med_na_ch_barreltackle_x_lb",
    "med_na_kpch_srollcatch_rs_lb",
    "med_na_kpch_srollcatch_ls_lb",
    "med_na_ch_shoot_xfh_lb",
    "med_na_na_flyroll_c",
    "med_na_ch_tackle_l_lb",
    "med_na_ch_tackle_r_lb",
    "med_na_kpch_catch_ls_lb",
    "med_na_kpch_catch_rs_lb",
    "med_na_kp_savemiss_l",
    "med_na_kp_savemiss_r",
    "med_na_kpch_gethit_f",
    "med_na_kpch_gethit_r",
    "med_na_kpch_gethit_b",
    "med_na_kpch_gethit_l",
    "med_na_bt_hitbg_l2",
    "med_na_bt_hitbg_r2",
    "med_na_bt_hitbg_l1",
    "med_na_bt_hitbg_r1",
    "med_na_na_cape_slow_straight",
    "med_na_na_cape_slow_brake",
    "med_na_na_wave4ballleft_c",
    "med_na_na_wave4ballright_c",
    "med_na_ch_bsttackle",
    "med_na_ch_bsttackle_miss",
    "med_na_ch_bsttackle_end",
    "med_na_ch_volley_hit27fr",
    "med_na_ch_volley_hit22fr",
    "med_na_ch_volley_hit15fr",
    "med_na_ch_volley_hit7fr",
    "med_na_ch_volley_header_hit27fr",
    "med_na_ch_volley_header_hit22fr",
    "med_na_ch_volley_header_hit15fr",
    "med_na_ch_volley_header_hit7fr",
    "med_na_ch_volley_kick_hit27fr",
    "med_na_ch_volley_kick_hit22fr",
    "med_na_ch_volley_kick_hit15fr",
    "med_na_ch_volley_kick_hit7fr",
    "hair_cycle",
    "hair_left",
    "hair_right",
    "hair_up",
    "hair_down",
    "broomtail_cycle",
    "broomtail_left",
    "broomtail_right",
    "broomtail_up",
    "broomtail_down",
    "med_na_ch_push_l_lb",
    "med_na_ch_push_r_lb",
    "med_na_ch_pushed_l",
    "med_na_ch_pushed_r",
    "med_na_ch_pushmiss_l_lb",
    "med_na_ch_pushmiss_r_lb",
};

// Numbered separately from the medium rows; style 1 of the base table points into this list, for
// example to 44 for the left turn. Rows 1 and 38 share a name but are independent records.
constexpr const char* kSmallNames[kFlyerSmallRows] = {
    "sml_na_sk_flypose_c",
    "sml_na_sk_flycrouch_c",
    "sml_na_sk_flymed_c",
    "sml_na_sk_bargeLeftA_c",
    "sml_na_sk_bargeLeftB_c",
    "sml_na_sk_bargeLeft_c",
    "sml_na_sk_bargeRightA_c",
    "sml_na_sk_bargeRightB_c",
    "sml_na_sk_bargeright_c",
    "sml_na_sk_blockbargeleft",
    "sml_na_sk_blockbargeright",
    "sml_na_sk_blockkickleft",
    "sml_na_sk_blockkickright",
    "sml_na_sk_blockpunchleft",
    "sml_na_sk_blockpunchright",
    "sml_aus_sk_blockbargeleft",
    "sml_aus_sk_blockbargeright",
    "sml_aus_sk_blockkickleft",
    "sml_aus_sk_blockkickright",
    "sml_aus_sk_blockpunchleft",
    "sml_aus_sk_blockpunchright",
    "sml_bul_sk_blockkickleft",
    "sml_bul_sk_blockkickright",
    "sml_eng_sk_blockpunchleft",
    "sml_eng_sk_blockpunchright",
    "sml_fra_sk_blockpunchleft",
    "sml_fra_sk_blockpunchright",
    "sml_ger_sk_bargeLeft",
    "sml_ger_sk_bargeRight",
    "sml_ger_sk_kickLeft",
    "sml_ger_sk_kickRight",
    "sml_jap_sk_kickLeft",
    "sml_jap_sk_kickRight",
    "sml_jap_sk_punchLeft",
    "sml_jap_sk_punchRight",
    "sml_usa_sk_kickLeft",
    "sml_usa_sk_kickRight",
    "sml_na_sk_catchglintet_na",
    "sml_na_sk_flycrouch_c",
    "sml_na_sk_flymed_c",
    "sml_na_sk_kickleft_c",
    "sml_na_sk_kickRight_c",
    "sml_na_sk_pch_l",
    "sml_na_sk_pch_r",
    "sml_na_na_flyleft_c",
    "sml_na_na_flyright_c",
    "sml_na_sk_brake_c",
    "sml_na_sk_flylook_cl",
    "sml_na_sk_flylook_cr",
    "sml_na_sk_gethit_r",
    "sml_na_sk_gethit_r1",
    "sml_na_sk_gethit_r2",
    "sml_na_sk_gethit_l",
    "sml_na_sk_gethit_l1",
    "sml_na_sk_gethit_l2",
    "sml_na_sk_flyroll_lc",
    "sml_na_sk_flyroll_rc",
    "sml_na_sk_flycatch",
    "sml_na_na_cape_slow_straight",
    "sml_na_na_cape_slow_brake",
    "hair_cycle",
    "hair_left",
    "hair_right",
    "hair_up",
    "hair_down",
    "broomtail_cycle",
    "broomtail_left",
    "broomtail_right",
    "broomtail_up",
    "broomtail_down",
};

// Reads exactly five characters and stores no terminator, so f needs at least five. For example,
// NYNYY returns to flight at the end, does not loop and turns the body lean off.
constexpr void SetFlags(FlyerAnimRecord& r, const char* f)
{
    for (int i = 0; i < 5; ++i)
        r.flags[i] = f[i];
}

// A row with contact kind, node and time, kind character and flags.
constexpr void Contact(FlyerAnimRecord& r, std::int32_t kind, std::int32_t node, std::int32_t ms,
                       char kindChar, const char* flags)
{
    r.contactKind = kind;
    r.contactNode = node;
    r.contactTime = ms;
    r.kind = kindChar;
    SetFlags(r, flags);
}

// Places the event at time 0, the start of the row. The count is what makes it an event, so id 0
// is as valid as any other.
constexpr void OneEvent(FlyerAnimRecord& r, std::int32_t id)
{
    r.eventCount = 1;
    r.events[0] = FlyerAnimEventEntry{0, id};
}

constexpr void Offset(FlyerAnimRecord& r, float x, float y, float z)
{
    r.offsetX = x;
    r.offsetY = y;
    r.offsetZ = z;
}

} // namespace

// Each row is first put back to the record defaults and named, then the blocks below override rows
// by number. Rows that no block touches, such as 12 to 20 and 22 to 29, keep no contact, speed 1
// and the default flags.
void FlyerAnimTables_BuildMedium(FlyerAnimRecord (&rows)[kFlyerMediumRows])
{
    for (std::int32_t i = 0; i < kFlyerMediumRows; ++i)
    {
        rows[i] = FlyerAnimRecord{};
        rows[i].name = kMediumNames[i];
    }
    // The rows marked as braking, 10, 11 and 21, are the ones the base table gives for the brake
    // role in styles 0 and 2. Of these only row 10 loops.
    rows[10].brake = 1;
    SetFlags(rows[10], "NNYYN");
    rows[11].brake = 1;
    rows[21].brake = 1;

    // Catches by direction: an event id each, but no events.
    constexpr std::int32_t catchMs[7] = {333, 400, 333, 466, 200, 333, 333};
    constexpr std::int32_t catchIds[7] = {11, 12, 13, 14, 15, 16, 18};
    for (std::int32_t k = 0; k < 7; ++k)
    {
        FlyerAnimRecord& r = rows[30 + k];
        // Row 33 is the one left-hand catch: k = 3 gives it node 1, contact at 466 ms and id 14.
        Contact(r, 0, 30 + k == 33 ? 1 : 0, catchMs[k], 'C', "NNNYY");
        // Written directly because OneEvent would also set eventCount to 1; here the count stays 0
        // and the id is merely stored.
        r.events[0] = FlyerAnimEventEntry{0, catchIds[k]};
    }
    for (std::int32_t i = 37; i <= 38; ++i)
        Contact(rows[i], 0, 0, 0, ' ', "NNNYN");
    // Row 38 shares the contact data and flags of row 37 but keeps speed 1.
    rows[37].speed = 0.5f;
    for (std::int32_t i = 39; i <= 46; ++i)
        Contact(rows[i], 0, 0, 0, 'T', "NNNYN");

    // From here to row 54 the flags send the rider back to flight at the end and turn the lean
    // off. Rows 50 and 52 make contact with the left hand.
    Contact(rows[47], 0, 0, 666, 'C', "NYNYY");
    OneEvent(rows[47], 0);
    Contact(rows[48], 0, 0, 400, 'C', "NYNYY");
    OneEvent(rows[48], 19);
    Contact(rows[49], 0, 0, 433, 'C', "NYNYY");
    OneEvent(rows[49], 20);
    Contact(rows[50], 0, 1, 400, 'C', "NYNYY");
    OneEvent(rows[50], 3);
    Contact(rows[51], 0, 0, 666, 'C', "NYNYY");
    OneEvent(rows[51], 4);
    Contact(rows[52], 0, 1, 666, 'C', "NYNYY");
    OneEvent(rows[52], 5);
    Contact(rows[53], 0, 0, 1167, 'T', "NYNYY");
    // Contact times are measured at speed 1, so at 0.3 the 1167 ms contact falls about 3890 ms
    // after the start.
    rows[53].speed = 0.3f;
    Contact(rows[54], 0, 0, 0, ' ', "NYNYY");
    OneEvent(rows[54], 7);
    Contact(rows[55], 0, 0, 366, 'C', "NNNYY");
    OneEvent(rows[55], 9);
    Contact(rows[56], 0, 0, 366, 'C', "NNNYY");
    OneEvent(rows[56], 10);
    // Rows 57 and 58 reuse the animations of rows 33 and 31, with contact at 200 ms instead of 466
    // and 400.
    Contact(rows[57], 0, 1, 200, 'C', "NNNYY");
    Contact(rows[58], 0, 0, 200, 'C', "NNNYY");
    // Kind -1 means no contact although 200 ms is stored, so a contact time alone does not show
    // that a row has a contact.
    Contact(rows[59], -1, 0, 200, ' ', "NNNYY");
    Contact(rows[60], -1, 0, 200, ' ', "NNNYY");
    // The same animations as rows 22 to 25, which have no contact; these get one at 10 ms and turn
    // the lean off.
    for (std::int32_t i = 61; i <= 64; ++i)
        Contact(rows[i], 0, 0, 10, 'T', "NNNYY");
    constexpr std::int32_t batMs[4] = {300, 366, 366, 466};
    // Bat contacts, kind 2, at 300, 366, 366 and 466 ms for rows 65 to 68; unlike the catches,
    // they keep the body lean.
    for (std::int32_t k = 0; k < 4; ++k)
        Contact(rows[65 + k], 2, 0, batMs[k], 'C', "NNNYN");
    SetFlags(rows[69], "NNNNN");
    SetFlags(rows[70], "NNNNN");
    rows[70].speed = 0.3f;
    // The kind character and contactKind are independent: this row is marked C with a time of 400
    // ms, yet its contact kind is -1.
    Contact(rows[73], -1, 0, 400, 'C', "NNNYY");
    Contact(rows[74], -1, 0, 0, ' ', "NNNYY");
    Contact(rows[75], 0, 0, 133, 'C', "NNNYY");

    // Volleys: plain, header and kick, each at 27, 22, 15 and 7 frames to contact.
    constexpr std::int32_t volleyMs[4] = {900, 750, 500, 250};
    // One pass fills the same time step in all three styles: k = 2 gives rows 78, 82 and 86 a
    // contact at 500 ms. At 30 frames per second 900 and 500 ms are 27 and 15 frames, while 750
    // and 250 ms are 22.5 and 7.5, so take the time from the array and not from the row's name.
    for (std::int32_t k = 0; k < 4; ++k)
    {
        FlyerAnimRecord& plain = rows[76 + k];
        Contact(plain, 0, 0, volleyMs[k], ' ', "NNNYY");
        Offset(plain, 0.0f, -5.5f, 0.0f);
        FlyerAnimRecord& header = rows[80 + k];
        Contact(header, 0, 4, volleyMs[k], 'C', "NNNYY");
        Offset(header, 0.0f, -2.75f, 2.0f);
        FlyerAnimRecord& kick = rows[84 + k];
        Contact(kick, 0, 2, volleyMs[k], 'C', "NNNYY");
        Offset(kick, 0.0f, -2.75f, 0.0f);
        // The contact event is due at the contact moment itself, so eventTime and contactTime have
        // to change together.
        for (FlyerAnimRecord* r : {&plain, &header, &kick})
        {
            r->eventTime = volleyMs[k];
            r->eventCode = 4;
        }
    }
    // Hair and broom-tail rows. Only the fourth flag differs from the defaults, and none of the
    // record's helpers reads it.
    for (std::int32_t i = 88; i <= 97; ++i)
        SetFlags(rows[i], "NNNNN");
    // Rows 100 and 101, the pushed side, are left out and so keep contact kind -1.
    for (std::int32_t i : {98, 99, 102, 103})
        Contact(rows[i], 0, 0, 0, ' ', "NNNYN");
}

void FlyerAnimTables_BuildSmall(FlyerAnimRecord (&rows)[kFlyerSmallRows])
{
    for (std::int32_t i = 0; i < kFlyerSmallRows; ++i)
    {
        rows[i] = FlyerAnimRecord{};
        rows[i].name = kSmallNames[i];
        // Rows from 58 on are cape, hair and broom-tail animations and keep -1. The others get
        // kind 0 on the default node 0 with contact time 0.
        if (i <= 57)
            rows[i].contactKind = 0;
    }
    // Barges, blocks, kicks and punches.
    for (std::int32_t i = 3; i <= 43; ++i)
    {
        // Row 37 gets its own event below; 38 and 39 serve as flight poses in the base table and
        // need no contact event.
        if (i >= 37 && i <= 39)
            continue;
        // The event comes 10 ms in while contactTime stays 0, so the two values differ here,
        // unlike in the medium volleys.
        rows[i].eventTime = 10;
        rows[i].eventCode = 1;
        SetFlags(rows[i], "NNNYY");
    }
    rows[37].eventTime = 450;
    rows[37].eventCode = 2;
    // The rolls return to flight at the end but keep the lean, where the medium roll, row 54,
    // turns it off.
    SetFlags(rows[55], "NYNYN");
    SetFlags(rows[56], "NYNYN");
    // Starts at 57, so the catch row gets the same flags as the cape, hair and broom-tail rows.
    for (std::int32_t i = 57; i <= 69; ++i)
        SetFlags(rows[i], "NNNNN");
    // The same speed as medium row 70, the cape brake of the other two styles.
    rows[59].speed = 0.3f;
}

// Hair and broom-tail roles continue the cycle row: cycle, left, right, up, down.
const std::int32_t FlyerBaseAnimTable[kFlyerBaseRoles][3][2] = {
    {{0, 1}, {39, 39}, {16, 16}},   // hover
    {{2, 3}, {39, 38}, {17, 17}},   // fly
    {{4, 5}, {38, 0}, {18, 18}},    // boost
    {{6, 7}, {44, 44}, {19, 19}},   // turn left
    {{8, 9}, {45, 45}, {20, 20}},   // turn right
    {{10, 11}, {46, 46}, {21, 21}}, // brake
    {{69, 69}, {58, 58}, {69, 69}}, // cape straight
    {{70, 70}, {59, 59}, {70, 70}}, // cape brake
    {{88, 88}, {60, 60}, {88, 88}}, // hair cycle
    {{89, 89}, {61, 61}, {89, 89}}, // hair left
    {{90, 90}, {62, 62}, {90, 90}}, // hair right
    {{91, 91}, {63, 63}, {91, 91}}, // hair up
    {{92, 92}, {64, 64}, {92, 92}}, // hair down
    {{93, 93}, {65, 65}, {93, 93}}, // broom tail cycle
    {{94, 94}, {66, 66}, {94, 94}}, // broom tail left
    {{95, 95}, {67, 67}, {95, 95}}, // broom tail right
    {{96, 96}, {68, 68}, {96, 96}}, // broom tail up
    {{97, 97}, {69, 69}, {97, 97}}, // broom tail down
};
