// The default data set's cut-scenes (root/CS/NAME/NAME.txt, one folder or package each): the goal
// celebration "Score2", a camera that looks at the scoring hoop from twenty units out of it and
// eight above for three seconds, and the front end's intro "FEIntro", a camera that circles the
// pitch from high above for six seconds, skippable.
#include "DataSet.h"

#include "datawriters/CutsceneScriptWriter.h"

namespace
{

CutsceneScriptLayout Score2()
{
    CutsceneScriptLayout layout;
    layout.cutscene.name = "Score2";
    layout.cutscene.Set("DURATION_SECS", "3")
        .Set("IS_INTERUPTABLE", "1")
        .Set("POST_PROCESS_TYPE", "eGOAL_CELEBRATE")
        .Set("EVENT_FRAME_OFFSET", "0 0 20")
        .Set("CAMERA_FOV", "55")
        .Set("FADE_IN_INITIAL_SECS", "0.5");
    layout.AddCharacter("GoalCam", "eCAMERA")
        .Set("MOTION_TYPE", "eTOWARDS_GOAL")
        .Set("REPOSITION_OFFSET", "0 8 0");
    // A named animation starts the camera, which switches the player camera to its fixed setup.
    layout.AddRole("GoalCamRole", "GoalCam").Set("ANIM_NAME", "cs_cam_goal");
    return layout;
}

CutsceneScriptLayout FEIntro()
{
    CutsceneScriptLayout layout;
    layout.cutscene.name = "FEIntro";
    layout.cutscene.Set("DURATION_SECS", "6")
        .Set("IS_INTERUPTABLE", "1")
        .Set("POST_PROCESS_TYPE", "eFE_CUTSCENE_FINISH")
        .Set("CAMERA_FOV", "60");
    layout.AddCharacter("IntroCam", "eCAMERA")
        .Set("REPOSITION_OFFSET", "0 60 -90")
        .Set("REORIENT_ANGLES", "30 0 0");
    layout.AddRole("IntroCamRole", "IntroCam").Set("ANIM_NAME", "cs_cam_intro");
    return layout;
}

} // namespace

bool CutsceneDataWrite(const std::filesystem::path& outDir, bool pack, std::string& error)
{
    for (const auto& [name, layout] : {std::pair{"Score2", Score2()}, std::pair{"FEIntro", FEIntro()}})
        if (!DataSetWriteFolder(outDir / "root" / "CS" / name,
                                {{std::string(name) + ".txt", WriteCutsceneScript(layout)}}, pack, error))
            return false;
    return true;
}
