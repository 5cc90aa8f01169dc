// CameraSpring: the damped spring the follow camera's look point rides on.
#pragma once

#include "Common/Vector.h"

class CameraSpring
{
public:
    virtual ~CameraSpring() = default;

    // One step toward target: a spring force of at most 15 units' stretch, damping and a pull of
    // the velocity toward lead. The stiffness is 400 times stiffnessScale.
    void Step(const Vec3& target, const Vec3& lead, float dt, float stiffnessScale)
    {
        restLength = 0.0f;
        damping = 50.0f;
        stiffness = 400.0f;
        matchStiffness = 100.0f;
        mass = 25.0f;
        if (stiffnessScale != 1.0f)
            stiffness = 400.0f * stiffnessScale;
        Vec3 d{position.x - target.x, position.y - target.y, position.z - target.z, 0.0f};
        const float length = Vec3_Length(d);
        float stretch = length - restLength;
        if (stretch > 15.0f)
            stretch = 15.0f;
        Vec3 u{0.0f, 0.0f, 1.0f, 0.0f};
        if (length > 0.0f)
            Vec3_Scale(u, d, 1.0f / length);
        const float k = -stretch * stiffness;
        const Vec3 force{k * u.x - damping * velocity.x - matchStiffness * (velocity.x - lead.x),
                         k * u.y - damping * velocity.y - matchStiffness * (velocity.y - lead.y),
                         k * u.z - damping * velocity.z - matchStiffness * (velocity.z - lead.z), 0.0f};
        velocity.x += force.x / mass * dt;
        velocity.y += force.y / mass * dt;
        velocity.z += force.z / mass * dt;
        position.x += velocity.x * dt;
        position.y += velocity.y * dt;
        position.z += velocity.z * dt;
    }

    Vec3 position;
    Vec3 velocity;
    float restLength = 0.0f;
    float damping = 50.0f;
    float stiffness = 400.0f;
    float matchStiffness = 100.0f;
    float mass = 25.0f;
};
