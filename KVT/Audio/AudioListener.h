// AudioListener: the sound object that follows the player cameras for the library's listeners.
//
// It keeps one record per local player camera. Each render camera view copies its position and
// its three direction vectors into the record of its player index (0 or 1; other indices are
// ignored) when that record follows its camera (mode 1), and marks it changed. Update passes only
// the changed records to TbAudioBody::SetListener, each call carrying how many changed in the
// frame. Main thread only.
#pragma once

#include "Audio/SoundObject.h"
#include "AudioDev/Library/Shared/Engine/TbSoundSettings.h"

#include <cstdint>

struct CameraView;
struct RenderCameraEvent;

class AudioListener final : public SoundObject
{
public:
    static constexpr int kRecords = 2;

    struct Record
    {
        std::uint32_t mode = 1; // 1: follows its camera
        TbVector3 position;
        TbVector3 front; // the view's look vector
        TbVector3 top;   // the view's up vector
        TbVector3 velocity;
        std::uint8_t changed = 0;
    };

    void Start() override;
    void Stop() override;
    void Update() override;

    // One render camera view.
    void OnView(const CameraView& view);
    Record& At(int index) { return records[index]; }
    // Back to start state: both records following, none changed.
    void Reset();

private:
    void OnRenderCamera(RenderCameraEvent* e);
    Record records[kRecords];
};
