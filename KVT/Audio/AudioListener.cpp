/*
 * Carries camera views to the library's listeners in two steps. A camera event overwrites its
 * player's record as often as views arrive, and Update later sends the latest state once and
 * clears the mark. Start and Stop only handle the subscription; the records keep their contents
 * until Reset.
 */
#include "Audio/AudioListener.h"

#include "Audio/AudioTrace.h"
#include "Audio/GameAudio.h"
#include "AudioDev/Library/Shared/DDLayer/AudioBody.h"
#include "Common/CameraView.h"
#include "EventSystem/RenderStateEvents.h"
#include "EventSystem/Router.h"

namespace
{

TbVector3 Three(const Vec4& v)
{
    return TbVector3{v.x, v.y, v.z};
}

} // namespace

void AudioListener::Reset()
{
    for (Record& r : records)
        r = Record{};
}

void AudioListener::Start()
{
    // Removed first, so that a second Start does not subscribe twice.
    Router::UnsubscribeObject<RenderCameraEvent>(this);
    if (EventType<RenderCameraEvent>::channel)
        Router::Subscribe<RenderCameraEvent>(this, &AudioListener::OnRenderCamera);
}

void AudioListener::Stop()
{
    Router::UnsubscribeObject<RenderCameraEvent>(this);
}

void AudioListener::OnRenderCamera(RenderCameraEvent* e)
{
    OnView(e->view);
}

void AudioListener::OnView(const CameraView& view)
{
    if (view.playerIndex >= kRecords)
        return;
    Record& r = records[view.playerIndex];
    if (r.mode != 1)
        return;
    r.position = Three(view.position);
    r.front = Three(view.look);
    r.top = Three(view.up);
    r.velocity = Three(view.eyeDelta);
    r.changed = 1;
}

void AudioListener::Update()
{
    // Counted before the first call, since each call carries the total. If only record 1 changed,
    // the call has index 1 and count 1.
    std::uint32_t count = 0;
    for (const Record& r : records)
        count += r.changed;
    if (count == 0)
        return;
    TbAudioBody* body = GameAudio::Instance().Body();
    for (std::uint32_t i = 0; i < kRecords; ++i)
    {
        Record& r = records[i];
        if (!r.changed)
            continue;
        // Cleared even without a body, so an old view is not sent once one exists.
        r.changed = 0;
        if (body == nullptr)
            continue;
        body->SetListener(i, count, &r.position, &r.front, &r.top, &r.velocity);
        if (AudioTrace* trace = AudioTrace::Get())
            trace->Listener(i, count, r.position.x, r.position.y, r.position.z);
    }
}
