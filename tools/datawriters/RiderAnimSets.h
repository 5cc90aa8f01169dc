// RiderAnimSets: the default data's animation sets of the riders and the small ball.
//
// The riders' sets "med_flyer.FAs" and "sma_flyer.FAs" are made on the node order of the rider
// skeletons (RiderSkeletons.h), so they bind without a mapping; each holds one looping flight
// animation for now. The small ball has its own three-node skeleton "GlintetAnims.SKL" and set
// "GlintetAnims.FAs" with its flutter and its move.
#pragma once

#include "datawriters/AnimSetWriter.h"
#include "datawriters/RiderSkeletons.h"
#include "datawriters/SkeletonWriter.h"

// The rider set of a size: "med_na_na_hover_c" (medium) or "sml_na_sk_flymed_c" (small),
// frames 0..30 at 30 per second, UpperSpine turning about y from 0 to 0.2 radians and back.
AnimSetDesc RiderAnimSet(RiderSize size);
// "med_flyer.FAs" or "sma_flyer.FAs".
const char* RiderAnimSetFileName(RiderSize size);

// Root, then WingL and WingR under it at (-0.15, 0, 0) and (0.15, 0, 0); skeleton word 0.
SkeletonDesc GlintetSkeleton();
// "glintet_flutter" (frames 0..11, the wings turning through +-0.8 about z) and "glintetmove"
// (frames 0..23).
AnimSetDesc GlintetAnimSet();
