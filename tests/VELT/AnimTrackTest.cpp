// Animation tracks: lengths in front-end ticks, the interpolating kinds and their ends, timers and
// frames that loop, the stop that skips the end script, hidden objects, the keyframed kinds against
// GLM's curves, and keyframed tracks given too few keys.
#include "VELT/Layer/CVELT_AnimTrack.h"
#include "VELT/Layer/LayerObj_Camera.h"
#include "VELT/Layer/LayerObj_Model.h"
#include "VELT/NativeTestSupport.h"

#include <glm/gtc/quaternion.hpp>
#include <glm/gtx/spline.hpp>

#include <gtest/gtest.h>

#include <vector>

namespace
{

constexpr std::uint32_t kEnd = 0x77;

// The stopper function takes an object handle and calls FENative_StopTrack with it and track id 2,
// so a track that has 0x78 as its end script stops track 2 of its own object.
const char* const kSource = R"(layer "Tracks"
object NULL "Root" 0
  object NULL "A" 0x10000
    size 100 20
  end
  object SPRT "Frames" 0 "none" 0 0 0 0 0 0 0 0 0
  end
  object MODL "Model" 0 0 0
  end
  object CMRA "Camera" 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0
  end
end
script
.import FENative_StopTrack
end:
  enter 0, 0
  push.w 0
  retv
stopper:
  enter 0, 8
  param 0
  ld.w
  arg
  push.w 2
  arg
  push.ref FENative_StopTrack
  callv
  push.w 0
  retv
.export func 0x77 end
.export func 0x78 stopper
endscript
)";

// The end scripts run, as the layer hooks report them: the object id of each.
struct EndScripts
{
    std::vector<std::uint32_t> objects;
    // The lambda captures nothing and reaches the recorder through user, so the instance must stay
    // in place until the destructor puts the default hooks back. A second live instance would take
    // the hook over from the first.
    EndScripts()
    {
        LayerHooks().script =
            [](void* user, std::uint32_t kind, std::uint32_t function, std::uint32_t objectId, std::uint32_t)
        {
            if (kind == CVELT_AnimTrack::kEndScriptKind && function == kEnd)
                static_cast<EndScripts*>(user)->objects.push_back(objectId);
        };
        LayerHooks().user = this;
    }
    ~EndScripts() { LayerHooks() = CVELT_LayerHooks{}; }
};

struct TrackKit : NativeKit
{
    CVELT_Layer* layer = Layer(kSource);
    CVELT_LayerObj* a = ObjectNamed(layer, "A");

    // One UpdateFrame moves a visible object's tracks on by one tick, so n is a time in ticks.
    void Updates(CVELT_LayerObj* o, int n)
    {
        for (int i = 0; i < n; ++i)
            o->UpdateFrame();
    }
};

TEST(AnimTrack, LengthsAreTicksOfTheTruncatedProduct)
{
    // The factor is about 24 ticks a second and the fraction is dropped: 42 ms is about 1.008 and
    // gives 1, 41 ms is about 0.984 and gives 0. The product for 1000 ms falls just short of 24,
    // so tests that want 24 ticks pass 1001.
    const std::uint32_t cases[][2] = {{1000, 23}, {1001, 24}, {500, 11}, {41, 0}, {42, 1}, {0, 0}};
    for (const auto& c : cases)
        EXPECT_EQ(CVELT_AnimTrack::LengthOf(c[0]), c[1]) << c[0] << " ms";
}

TEST(AnimTrack, AlphaFadeReachesItsTargetAndRunsItsEndScriptWithTheObject)
{
    TrackKit kit;
    EndScripts ends;
    kit.a->colour[3] = 1.0f;
    CallNative("FENative_FadeAlpha", {kit.a->handle, 1, Fb(0.0f), 1001, kEnd});
    CVELT_AnimTrack* t = CVELT_AnimTrack::First(kit.a);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->length, 24u);
    // 12 of 24 ticks is halfway. The next 11 leave the track one tick short, so its end script
    // must still be waiting; the 24th update sets the exact target, runs the script and removes
    // the track from the object and the layer.
    kit.Updates(kit.a, 12);
    EXPECT_FLOAT_EQ(kit.a->colour[3], 0.5f);
    kit.Updates(kit.a, 11);
    EXPECT_TRUE(ends.objects.empty());
    kit.Updates(kit.a, 1);
    EXPECT_EQ(kit.a->colour[3], 0.0f);
    EXPECT_EQ(ends.objects, std::vector<std::uint32_t>{kit.a->id});
    EXPECT_EQ(CVELT_AnimTrack::First(kit.a), nullptr);
    EXPECT_EQ(kit.layer->tracks.count, 0u);
}

TEST(AnimTrack, ColourMoveAndSizeInterpolateTheirFields)
{
    TrackKit kit;
    kit.a->colour[0] = 0.0f;
    kit.a->colour[3] = 0.25f;
    CallNative("FENative_FadeColour", {kit.a->handle, 1, Fb(1.0f), Fb(0.5f), Fb(0.0f), 1001, 0});
    CallNative("FENative_MoveTo", {kit.a->handle, 2, Fb(24.0f), Fb(-24.0f), Fb(2.0f), 1001, 0});
    CallNative("FENative_ResizeTo", {kit.a->handle, 3, 200, 30, 1001, 0});
    // 6 of 24 ticks is t = 0.25. The width becomes 100 + 0.25 * 100 = 125; the height, 20 + 0.25 *
    // 10 = 22.5, is cut to 22.
    kit.Updates(kit.a, 6);
    EXPECT_FLOAT_EQ(kit.a->colour[0], 0.25f);
    EXPECT_EQ(kit.a->colour[3], 0.25f) << "the colour track leaves alpha";
    EXPECT_FLOAT_EQ(kit.a->position[0], 6.0f);
    EXPECT_FLOAT_EQ(kit.a->position[1], -6.0f);
    EXPECT_EQ(kit.a->fixedWidth, 125);
    EXPECT_EQ(kit.a->fixedHeight, 22);
    kit.Updates(kit.a, 18);
    EXPECT_EQ(kit.a->colour[1], 0.5f);
    EXPECT_EQ(kit.a->position[2], 2.0f);
    EXPECT_EQ(kit.a->fixedWidth, 200);
    EXPECT_EQ(kit.layer->tracks.count, 0u);
}

TEST(AnimTrack, TimersRunTheirEndScriptOnceAfterTheirRepeatsAndACountOfZeroLoops)
{
    TrackKit kit;
    EndScripts ends;
    CallNative("FENative_StartTimer", {kit.a->handle, 1, 3, 500, kEnd});
    // 500 ms is 11 ticks and three repeats make 33, so update 32 is still too early.
    kit.Updates(kit.a, 32);
    EXPECT_TRUE(ends.objects.empty());
    kit.Updates(kit.a, 1);
    EXPECT_EQ(ends.objects.size(), 1u);
    EXPECT_EQ(CVELT_AnimTrack::First(kit.a), nullptr);

    CallNative("FENative_StartTimer", {kit.a->handle, 2, 0, 500, kEnd});
    kit.Updates(kit.a, 200);
    EXPECT_EQ(ends.objects.size(), 1u);
    EXPECT_NE(CVELT_AnimTrack::First(kit.a), nullptr) << "a count of 0 wraps below 0 and goes on";
}

TEST(AnimTrack, PingPongFramesGoBackAndForthAndTheForwardEndHoldsTheLastFrame)
{
    TrackKit kit;
    CVELT_LayerObj* sprite = ObjectNamed(kit.layer, "Frames");
    // 334 ms give 8 ticks: two updates per frame of 4.
    CallNative("FENative_PlayFrames", {sprite->handle, 1, 4, 0, 1, 334, 0});
    std::vector<int> shown;
    for (int i = 0; i < 16; ++i)
    {
        sprite->UpdateFrame();
        shown.push_back(CVELT_AnimTrack::First(sprite)->ShownFrame());
    }
    // Going forward, update n shows n * 4 / 8 cut to a whole frame; update 8 would give 4 and is
    // held at 3. Coming back, update 9 is at 3.5 and update 10 at 3, so frame 3 stays for updates
    // 6 to 10, and update 11 at 2.5 shows 2.
    EXPECT_EQ(shown, (std::vector<int>{0, 1, 1, 2, 2, 3, 3, 3, 3, 3, 2, 2, 1, 1, 0, 0}));
    kit.Updates(sprite, 100);
    EXPECT_NE(CVELT_AnimTrack::First(sprite), nullptr) << "ping-pong never ends by itself";

    CallNative("FENative_StopTrack", {sprite->handle, 1});
    CallNative("FENative_PlayFrames", {sprite->handle, 2, 4, 0, 0, 334, 0});
    CVELT_AnimTrack* t = CVELT_AnimTrack::First(sprite);
    // t = 1 times 4 frames would give index 4, one past the set of 0 to 3.
    t->Evaluate(1.0f);
    EXPECT_EQ(t->ShownFrame(), 3) << "t = 1 shows the set's last frame, not the entry after it";
}

TEST(AnimTrack, StopTrackAppliesTheTargetWithoutTheEndScriptAndEndsTheFirstOfAnId)
{
    TrackKit kit;
    EndScripts ends;
    CallNative("FENative_MoveTo", {kit.a->handle, 5, Fb(10.0f), Fb(20.0f), Fb(30.0f), 1000, kEnd});
    kit.Updates(kit.a, 3);
    CallNative("FENative_StopTrack", {kit.a->handle, 5});
    EXPECT_EQ(kit.a->position[0], 10.0f);
    EXPECT_EQ(kit.a->position[2], 30.0f);
    EXPECT_TRUE(ends.objects.empty());
    EXPECT_EQ(kit.layer->tracks.count, 0u);

    kit.a->colour[3] = 1.0f;
    CallNative("FENative_FadeAlpha", {kit.a->handle, 7, Fb(0.0f), 1000, 0});
    CallNative("FENative_FadeAlpha", {kit.a->handle, 7, Fb(0.5f), 2000, 0});
    // Both fades carry id 7. The later one follows in the object's list, and its 2000 ms duration
    // tells which of the two is left.
    CVELT_AnimTrack* second = CVELT_AnimTrack::First(kit.a)->nextInObject;
    CallNative("FENative_StopTrack", {kit.a->handle, 7});
    EXPECT_EQ(CVELT_AnimTrack::First(kit.a), second);
    EXPECT_EQ(second->duration, 2000u);
    EXPECT_EQ(CallNative("FENative_StopTrack", {kit.a->handle, 99}).value, 0u);
}

TEST(AnimTrack, AnEndScriptThatStopsTheNextTrackOfItsObjectLeavesTheStepSound)
{
    TrackKit kit;
    kit.a->colour[3] = 1.0f;
    // 100 ms is 2 ticks. The end script removes the track right behind the timer while the
    // object's tracks are being stepped, so a next pointer saved before the script ran would point
    // at a removed track. Track 3 must still be linked afterwards, and the heap must pass its own
    // check.
    CallNative("FENative_StartTimer", {kit.a->handle, 1, 1, 100, 0x78});
    CallNative("FENative_MoveTo", {kit.a->handle, 2, Fb(50.0f), Fb(0.0f), Fb(0.0f), 10000, 0});
    CallNative("FENative_FadeAlpha", {kit.a->handle, 3, Fb(0.0f), 10000, 0});
    kit.Updates(kit.a, 2); // the timer ends at its second update and stops track 2
    EXPECT_EQ(kit.a->position[0], 50.0f) << "the stopped move applied its target";
    ASSERT_NE(CVELT_AnimTrack::First(kit.a), nullptr);
    EXPECT_EQ(CVELT_AnimTrack::First(kit.a)->id, 3u);
    EXPECT_EQ(CVELT_AnimTrack::First(kit.a)->nextInObject, nullptr);
    EXPECT_EQ(kit.layer->tracks.count, 1u);
    EXPECT_TRUE(kit.layer->Heap().Validate());
}

TEST(AnimTrack, HiddenObjectsStandStillAndGoOnWhenShown)
{
    TrackKit kit;
    kit.a->colour[3] = 1.0f;
    CallNative("FENative_FadeAlpha", {kit.a->handle, 1, Fb(0.0f), 1001, 0});
    kit.Updates(kit.a, 6);
    const float at = kit.a->colour[3];
    kit.a->flags |= layerobj::kHidden;
    // 30 updates are more than the 24-tick length, so a track that still counted while hidden
    // would have ended. Alpha is held at 0.75, and 6 more visible updates make 12 of 24, or 0.5.
    kit.Updates(kit.a, 30);
    EXPECT_EQ(kit.a->colour[3], at);
    kit.a->flags &= ~layerobj::kHidden;
    kit.Updates(kit.a, 6);
    EXPECT_FLOAT_EQ(kit.a->colour[3], 0.5f);
}

// Position of key i; stride is the number of floats per key, 9 for the camera and 7 for the model.
glm::vec3 P(const std::vector<float>& keys, int stride, int i)
{
    return {keys[stride * i], keys[stride * i + 1], keys[stride * i + 2]};
}

glm::quat Q(const std::vector<float>& keys, int stride, int i)
{
    // A key stores its quaternion as x, y, z, w after the position, while glm::quat takes w first.
    const float* k = &keys[stride * i + 3];
    return glm::quat(k[3], k[0], k[1], k[2]);
}

TEST(AnimTrack, CameraPathOfFourKeysInterpolatesBetweenTheLastKeyAndTheFirst)
{
    TrackKit kit;
    CVELT_LayerObj* camera = ObjectNamed(kit.layer, "Camera");
    std::vector<float> keys;
    for (int i = 0; i < 4; ++i)
        keys.insert(keys.end(), {100.0f * i, 50.0f, -20.0f * i, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f});
    ScriptBytes script;
    script.Put(0, keys.data(), 4 * keys.size());
    // 417 ms give 10 ticks: after 9 updates t = 0.9, s = 3.6.
    EXPECT_EQ(
        CallNative("FENative_PlayCameraPath", {camera->handle, 1, 417, script.base, 4, 0}, &script.space)
            .value,
        0u);
    kit.Updates(camera, 9);
    // s = 3.6 is 0.6 of the way from key 3 back to key 0, so x is 300 * 0.4 = 120. Key positions
    // reach the camera scaled by 0.01, which makes that 1.2.
    const glm::vec3 expected = glm::mix(P(keys, 9, 3), P(keys, 9, 0), 0.6f) * 0.01f;
    EXPECT_NEAR(camera->position[0], expected.x, 1e-5);
    EXPECT_NEAR(camera->position[2], expected.z, 1e-5);
}

TEST(AnimTrack, ModelSplineFollowsCatmullRomAndSlerpAndItsEndReadsNoKeyPastTheLast)
{
    TrackKit kit;
    CVELT_LayerObj* model = ObjectNamed(kit.layer, "Model");
    const float r = 0.70710678f;
    const std::vector<float> keys = {0,  0, 0, 0, 0, 0, 1, 10, 5,  0,  0, 0, r, r,
                                     20, 0, 5, 0, 0, 1, 0, 30, 10, 10, 0, r, 0, r};
    ScriptBytes script;
    script.Put(0, keys.data(), 4 * keys.size());
    CallNative("FENative_PlayModelSpline", {model->handle, 1, 1001, script.base, 4, 0}, &script.space);
    kit.Updates(model, 6); // t = 0.25: s = 1.5
    // s = 1.5 lies halfway between keys 1 and 2, with keys 0 and 3 shaping the curve: x is 15, y
    // and z are 2.1875.
    const glm::vec3 curve = glm::catmullRom(P(keys, 7, 0), P(keys, 7, 1), P(keys, 7, 2), P(keys, 7, 3), 0.5f);
    EXPECT_NEAR(model->position[0], curve.x, 1e-4);
    EXPECT_NEAR(model->position[1], curve.y, 1e-4);
    EXPECT_NEAR(model->position[2], curve.z, 1e-4);
    const glm::quat q = glm::slerp(Q(keys, 7, 1), Q(keys, 7, 2), 0.5f);
    const auto* m = static_cast<CVELT_LayerObj_Model*>(model);
    EXPECT_EQ(m->useOrientation, 1);
    // q and -q are the same rotation, so the absolute dot product is compared with 1 instead of
    // the components with each other.
    EXPECT_NEAR(std::abs(m->orientation.x * q.x + m->orientation.y * q.y + m->orientation.z * q.z +
                         m->orientation.w * q.w),
                1.0f, 1e-4);
    CVELT_AnimTrack::First(model)->Evaluate(1.0f);
    EXPECT_NEAR(model->position[0], 30.0f, 1e-4) << "t = 1 ends on the last key";
}

TEST(AnimTrack, KeyframedTracksWithTooFewKeysAreNotStarted)
{
    TrackKit kit;
    ScriptBytes script;
    struct Case
    {
        const char* native;
        const char* object;
        std::uint32_t keys;
    };
    // These counts are too small for their natives. A refusal returns 1, leaves one trace line and
    // starts no track. The same seven arguments go to the three natives so that one call can serve
    // them.
    const Case cases[] = {{"FENative_PlayCameraPath", "Camera", 1},
                          {"FENative_PlayModelSpline", "Model", 2},
                          {"FENative_PlayObjectPath", "A", 3}};
    for (const Case& c : cases)
    {
        CVELT_LayerObj* o = ObjectNamed(kit.layer, c.object);
        kit.trace.clear();
        EXPECT_EQ(CallNative(c.native, {o->handle, 1, 1000, script.base, c.keys, 0, 0}, &script.space).value,
                  1u)
            << c.native;
        EXPECT_EQ(CVELT_AnimTrack::First(o), nullptr) << c.native;
        ASSERT_EQ(kit.trace.size(), 1u) << c.native;
        EXPECT_NE(kit.trace[0].find("native refused #"), std::string::npos);
    }
    // Keys outside the window: the call reports the address and starts nothing.
    CVELT_LayerObj* camera = ObjectNamed(kit.layer, "Camera");
    // Two keys are enough for a camera path, so here the call stops on the address of their 2 * 9
    // * 4 = 72 bytes and faults instead of returning 1.
    EXPECT_TRUE(CallNative("FENative_PlayCameraPath", {camera->handle, 1, 1000, script.base + 4090, 2, 0},
                           &script.space)
                    .faulted);
    EXPECT_EQ(CVELT_AnimTrack::First(camera), nullptr);
}

TEST(AnimTrack, ALoopingObjectPathNeverEndsAndPointsAlongItsCurve)
{
    TrackKit kit;
    const std::vector<float> keys = {0, 0, 10, 0, 20, 0, 30, 0, 40, 0};
    ScriptBytes script;
    script.Put(0, keys.data(), 4 * keys.size());
    CallNative("FENative_PlayObjectPath", {kit.a->handle, 1, 417, script.base, 5, 0, 1}, &script.space);
    // 417 ms is 10 ticks, so 95 updates are nine full rounds and five ticks. The first two
    // rotation values hold a direction here, not angles: the keys run along the x axis in rising
    // order, which gives (1, 0).
    kit.Updates(kit.a, 95);
    ASSERT_NE(CVELT_AnimTrack::First(kit.a), nullptr);
    EXPECT_NEAR(kit.a->rotation[0], 1.0f, 1e-5);
    EXPECT_NEAR(kit.a->rotation[1], 0.0f, 1e-5);
    EXPECT_NEAR(kit.a->position[0], 20.0f, 1e-4) << "frame 5 of 10 (the frame restarts at 0): key 2";
}

} // namespace
