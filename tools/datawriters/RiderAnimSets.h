// RiderAnimSets: the default data's animation sets of the riders and the small ball.
//
// The riders' sets "med_flyer.FAs" and "sma_flyer.FAs" are made on the node order of the rider
// skeletons (RiderSkeletons.h), so they bind without a mapping; they hold one animation for every
// distinct name of the rider animation table of their size, in the order of first occurrence.
// The small ball has its own three-node skeleton "GlintetAnims.SKL" and set "GlintetAnims.FAs"
// with its flutter and its move.
#pragma once

#include "datawriters/AnimSetWriter.h"
#include "datawriters/RiderSkeletons.h"
#include "datawriters/SkeletonWriter.h"

#include <string>
#include <vector>

// One row of a rider animation table: its animation's name and whether it has a contact kind.
struct RiderAnimName
{
    std::string name;
    bool contact = false;
};

// The rider set of a size over the rows of its table. Every animation runs frames 0..40 at 30
// per second. An animation that any contact row names moves UpperBodyControl (node 1) from its
// bind position (0, h, 0) to (0.3, h, 0.3), as one NoCompressFrameSafe3 translation track, h
// its bind height. Any other turns UpperSpine ("hair_..." Head, "broomtail_..." BroomControl)
// about x through 0, A, 0 at frames 0, 20, 40 (CEDHAT_3.2 at 0.0001 a unit), with A = 0.1 +
// 0.02 x (n mod 10) radians for the animation's index n.
AnimSetDesc RiderAnimSet(RiderSize size, const std::vector<RiderAnimName>& rows);
// "med_flyer.FAs" or "sma_flyer.FAs".
const char* RiderAnimSetFileName(RiderSize size);

// Root, then WingL and WingR under it at (-0.15, 0, 0) and (0.15, 0, 0); skeleton word 0.
SkeletonDesc GlintetSkeleton();
// "glintet_flutter" (frames 0..11, the wings turning through +-0.8 about z) and "glintetmove"
// (frames 0..23).
AnimSetDesc GlintetAnimSet();
