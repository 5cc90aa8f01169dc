// AnimCtrl: the command group that tunes the rider animation, and its script "AnimCtrl.cli" of
// category "CLI".
//
// The match object requests the file at its initialisation; the first delivery after a request
// applies it: the first application of a run registers the group's live commands (one per value
// of AnimCtrlValues.h, in the table's order) and the variable MorphTargetReduceAmount, every
// application registers the commands of the stand-alone viewer (accepted, without effect), and
// then the text runs through the command tree. The group is then reachable from the console as
// "AnimCtrl.<name>". Main thread only.
#pragma once

#include <cstdint>

struct CLINode;

namespace AnimCtrl
{
// Loads loadset 90 and requests the script, replacing an earlier request; the next delivery is
// applied. Nothing happens before the resource manager has its heap.
void RequestFile();
// Lets go of the request.
void ReleaseFile();
// The request's delivery: keeps the buffer, and applies it when a request is pending.
void OnFileLoaded(void* data, std::uint32_t size);
// Registers what is due (see above) and runs the delivered text.
void Apply();
// Marks the next delivery as due for application, as RequestFile does.
void SetPending();
// The group's node, null before the first application.
CLINode* Group();
// Back to the start of a run: no request, no buffer, nothing registered (for in-process reruns
// whose command tree was reset).
void Reset();
} // namespace AnimCtrl
