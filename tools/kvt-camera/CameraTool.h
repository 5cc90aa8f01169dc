// kvt-camera: runs the camera task on a script of match events and debug-pad states and prints
// every view it publishes, tick by tick.
#pragma once

int CameraToolMain(int argc, char** argv);
