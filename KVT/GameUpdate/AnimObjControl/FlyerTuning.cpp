/*
 * Holds the live tuning values of the riders' body motion and gives access to them by name. The
 * values are plain globals, so a change made through a returned pointer is what the next reader of
 * the global sees. One name table serves both the lookup of floats and the registration of the
 * SeekerHandling group, while the byte values are matched by hand. Registration hands the
 * addresses of these globals to the command registry, guarded by flags in the shared run state,
 * and the reset writes the defaults back into the same storage.
 */
#include "GameUpdate/AnimObjControl/FlyerTuning.h"

#include "CLI/CLIRegistry.h"
#include "CLI/CLIVariables.h"
#include "GameUpdate/Animation/AnimSys/Code/AnimString.h"
#include "GameUpdate/AnimObjControl/FlyerAnimTables.h"

// The initial values down to BodyMotionLeanFactorVelDrag are written a second time in
// FlyerTuning_Reset. A default changed here must be changed there too, or a reset would bring back
// the old number.
std::uint8_t BodyMotionEnabled = 1;
std::uint8_t BodyMotionDebugEnabled = 0;
float BodyMotionFactorGlobal = 0.6f;
float BodyMotionFactorSide = 1.0f;
float BodyMotionFactorForwards = -0.25f;
float BodyMotionFactorUp = 0.3f;
float BodyMotionAngXAccel = 1.4f;
float BodyMotionAngXMaxVel = 22.0f;
float BodyMotionAngYAccel = 2.0f;
float BodyMotionAngYMaxVel = 22.0f;
float BodyMotionAngXForDrag = 30.0f;
float BodyMotionAngXVelDrag = 0.65f;
float BodyMotionAngYForDrag = 30.0f;
float BodyMotionAngYVelDrag = 0.65f;
float BodyMotionMaxMagn = 0.8f;
float BodyMotionAngZOffsetY = 0.5f;
float BodyMotionLeanFactorNoAccelDispl = 0.2f;
float BodyMotionLeanFactorMaxVel = 0.8f;
float BodyMotionLeanFactorAccel = 0.8f;
float BodyMotionLeanFactorVelDrag = 0.25f;

AnimFlyerValues g_AnimFlyer;
SwishBlendValues g_SwishBlend;
SeekerHandlingValues g_SeekerHandling;

namespace
{

struct NamedFloat
{
    const char* name;
    float* value;
};

// Search table of FlyerTuning_FindFloat, which returns the first match, so a name must stay unique
// here. The SwishBlend values have no row and cannot be found by name.
NamedFloat kFloats[] = {
    {"BodyMotionFactorGlobal", &BodyMotionFactorGlobal},
    {"BodyMotionFactorSide", &BodyMotionFactorSide},
    {"BodyMotionFactorForwards", &BodyMotionFactorForwards},
    {"BodyMotionFactorUp", &BodyMotionFactorUp},
    {"BodyMotionAngXAccel", &BodyMotionAngXAccel},
    {"BodyMotionAngXMaxVel", &BodyMotionAngXMaxVel},
    {"BodyMotionAngYAccel", &BodyMotionAngYAccel},
    {"BodyMotionAngYMaxVel", &BodyMotionAngYMaxVel},
    {"BodyMotionAngXForDrag", &BodyMotionAngXForDrag},
    {"BodyMotionAngXVelDrag", &BodyMotionAngXVelDrag},
    {"BodyMotionAngYForDrag", &BodyMotionAngYForDrag},
    {"BodyMotionAngYVelDrag", &BodyMotionAngYVelDrag},
    {"BodyMotionMaxMagn", &BodyMotionMaxMagn},
    {"BodyMotionAngZOffsetY", &BodyMotionAngZOffsetY},
    {"BodyMotionLeanFactorNoAccelDispl", &BodyMotionLeanFactorNoAccelDispl},
    {"BodyMotionLeanFactorMaxVel", &BodyMotionLeanFactorMaxVel},
    {"BodyMotionLeanFactorAccel", &BodyMotionLeanFactorAccel},
    {"BodyMotionLeanFactorVelDrag", &BodyMotionLeanFactorVelDrag},
    {"CloakMotionFactorX", &g_AnimFlyer.CloakMotionFactorX},
    {"CloakMotionFactorY", &g_AnimFlyer.CloakMotionFactorY},
    {"VisualAcc", &g_SeekerHandling.VisualAcc},
    {"VisualMaxAcc", &g_SeekerHandling.VisualMaxAcc},
    {"VisualMaxVel", &g_SeekerHandling.VisualMaxVel},
    {"VisualVelDrag", &g_SeekerHandling.VisualVelDrag},
    {"RollOffsetY", &g_SeekerHandling.RollOffsetY},
    {"LeanFactorScale", &g_SeekerHandling.LeanFactorScale},
    {"LeanFactorAcc", &g_SeekerHandling.LeanFactorAcc},
    {"LeanFactorMaxVel", &g_SeekerHandling.LeanFactorMaxVel},
    {"LeanFactorVelDrag", &g_SeekerHandling.LeanFactorVelDrag},
    {"LeanFactorDisplDrag", &g_SeekerHandling.LeanFactorDisplDrag},
    {"LeanFactorMinXDispl", &g_SeekerHandling.LeanFactorMinXDispl},
    {"BodyFactorGlobal", &g_SeekerHandling.BodyFactorGlobal},
    {"BodyFactorSide", &g_SeekerHandling.BodyFactorSide},
    {"BodyFactorForwards", &g_SeekerHandling.BodyFactorForwards},
    {"BodyFactorUp", &g_SeekerHandling.BodyFactorUp},
};

// The registry gets the address of the value, so the float must outlive the registration. The
// globals and their members meet this.
void AddFloat(CLIRegistry& r, CLINode* group, const char* name, float* value)
{
    CLINode* v = r.AddVariable(group, name, value, CLIVarFloat);
    r.AddArgument(v, "Value", CLI_PARAM_FLOAT, true);
}

void AddBool(CLIRegistry& r, CLINode* group, const char* name, std::uint8_t* value)
{
    CLINode* v = r.AddVariable(group, name, value, CLIVarBool);
    r.AddArgument(v, "Value", CLI_PARAM_BOOL, true);
}

} // namespace

void FlyerTuning_RegisterAnimFlyer()
{
    FlyerRunState& run = FlyerAnim_RunState();
    if (run.animFlyerRegistered)
        return;
    // Set before the registry is touched, so a second call in the same run leaves at the test
    // above and adds no second root.
    run.animFlyerRegistered = true;
    CLIRegistry& r = CLIRegistry::Get();
    CLINode* group = r.AddRoot("AnimFlyer", 0, nullptr);
    AddFloat(r, group, "CloakMotionFactorX", &g_AnimFlyer.CloakMotionFactorX);
    AddFloat(r, group, "CloakMotionFactorY", &g_AnimFlyer.CloakMotionFactorY);
}

void FlyerTuning_RegisterSeekerHandling()
{
    FlyerRunState& run = FlyerAnim_RunState();
    if (run.seekerHandlingRegistered)
        return;
    run.seekerHandlingRegistered = true;
    CLIRegistry& r = CLIRegistry::Get();
    CLINode* group = r.AddRoot("SeekerHandling", 0, nullptr);
    SeekerHandlingValues& s = g_SeekerHandling;
    AddBool(r, group, "Enabled", &s.Enabled);
    AddBool(r, group, "DebugEnabled", &s.DebugEnabled);
    // Picks the seeker rows out of the shared table by address: the 15 floats from VisualAcc to
    // BodyFactorUp pass, the BodyMotion and cape rows do not. This leans on the declaration order
    // in SeekerHandlingValues, so a new seeker float belongs between those two members and needs a
    // row in kFloats.
    for (const NamedFloat& f : kFloats)
        if (f.value >= &s.VisualAcc && f.value <= &s.BodyFactorUp)
            AddFloat(r, group, f.name, f.value);
}

// The pointer leads to the live value, not to a copy, so writing through it changes the tuning at
// once.
float* FlyerTuning_FindFloat(const char* name)
{
    if (!name)
        return nullptr;
    for (const NamedFloat& f : kFloats)
        if (AnimSys_NamesEqual(f.name, name))
            return f.value;
    return nullptr;
}

// The bare names "Enabled" and "DebugEnabled" mean the seeker group; the general body motion
// switches are found only under their full BodyMotion names.
std::uint8_t* FlyerTuning_FindByte(const char* name)
{
    if (!name)
        return nullptr;
    if (AnimSys_NamesEqual(name, "BodyMotionEnabled"))
        return &BodyMotionEnabled;
    if (AnimSys_NamesEqual(name, "BodyMotionDebugEnabled"))
        return &BodyMotionDebugEnabled;
    if (AnimSys_NamesEqual(name, "Enabled"))
        return &g_SeekerHandling.Enabled;
    if (AnimSys_NamesEqual(name, "DebugEnabled"))
        return &g_SeekerHandling.DebugEnabled;
    return nullptr;
}

// Assigns in place and leaves the registration flags alone, so pointers handed out earlier, to the
// registry or by the find functions, stay valid and show the defaults afterwards.
void FlyerTuning_Reset()
{
    BodyMotionEnabled = 1;
    BodyMotionDebugEnabled = 0;
    BodyMotionFactorGlobal = 0.6f;
    BodyMotionFactorSide = 1.0f;
    BodyMotionFactorForwards = -0.25f;
    BodyMotionFactorUp = 0.3f;
    BodyMotionAngXAccel = 1.4f;
    BodyMotionAngXMaxVel = 22.0f;
    BodyMotionAngYAccel = 2.0f;
    BodyMotionAngYMaxVel = 22.0f;
    BodyMotionAngXForDrag = 30.0f;
    BodyMotionAngXVelDrag = 0.65f;
    BodyMotionAngYForDrag = 30.0f;
    BodyMotionAngYVelDrag = 0.65f;
    BodyMotionMaxMagn = 0.8f;
    BodyMotionAngZOffsetY = 0.5f;
    BodyMotionLeanFactorNoAccelDispl = 0.2f;
    BodyMotionLeanFactorMaxVel = 0.8f;
    BodyMotionLeanFactorAccel = 0.8f;
    BodyMotionLeanFactorVelDrag = 0.25f;
    // The three groups take their defaults from the member initialisers in the header, so these
    // need no second list here.
    g_AnimFlyer = AnimFlyerValues{};
    g_SwishBlend = SwishBlendValues{};
    g_SeekerHandling = SeekerHandlingValues{};
}
