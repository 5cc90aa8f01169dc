// Formation motion in its least form: the operations store their arguments and queue nothing.
#include "Gameplay/Match/FormationMotion.h"

FormationRecord g_RamballLanes[2];

void Formotion_Start(const FormotionRecord* formotion, FormationRecord& record, float timeScale)
{
    // The pointer is stored, not the formotion's contents, so the formotion must outlive its use
    // through the record. Frames count from 1.
    record.Formotion = formotion;
    record.TimeScale = timeScale;
    record.Frame = 1;
    record.Finished = 0;
}

void Formotion_Evaluate(FormationRecord&) {}

void FormationPath_Reset(FormationPath& path, const Vec4& position, const Vec4& velocity, float leadSpeed,
                         bool useFlightHeight)
{
    // Count restarts at 1, so the given position and velocity stand as the path's single entry.
    path.Pos = position;
    path.Vel = velocity;
    path.LeadSpeed = leadSpeed;
    path.UseFlightHeight = useFlightHeight ? 1 : 0;
    path.Count = 1;
}

void FormationRecord_SetBlockA(FormationRecord& record, const Vec4& position, const Vec4& velocity)
{
    // This block has a valid flag to raise; the extents of block B have none.
    record.FocusSamplePos = position;
    record.FocusSampleVel = velocity;
    record.FocusSampleValid = 1;
}

void FormationRecord_SetBlockB(FormationRecord& record, const Vec4& extent, const Vec4& forwardExtent)
{
    record.Extent = extent;
    record.ForwardExtent = forwardExtent;
}
