// The animation-control tuning file: "AnimCtrl.cli" in category "CLI", from loadset 90. Its
// request runs the script each time the file arrives.
#pragma once

namespace AnimCtrl
{
// Loads loadset 90 and requests the script (nothing happens before the resource manager has its
// heap).
void RequestFile();
// Lets go of the request.
void ReleaseFile();
} // namespace AnimCtrl
