/*
 * Loads the sky model on Subscribe and draws it at the camera's position on Render, with a world
 * matrix that holds only that translation. Unsubscribe unloads the model; Shutdown also releases
 * its request.
 */
#include "GameRender/Common/SkyRender.h"

SkyRender& SkyRender::Get()
{
    static SkyRender sky;
    return sky;
}

void SkyRender::Shutdown()
{
    m_sky.Unload();
    ModelRender::ReleaseRequest(&m_sky);
}

void SkyRender::Subscribe()
{
    ModelRender::LoadModel(0, "sky", &m_sky, "stadium", -1);
}

void SkyRender::Unsubscribe()
{
    m_sky.Unload();
}

void SkyRender::Render(RenderView* view, const std::uint64_t*)
{
    Matrix44 world = Matrix44_Identity();
    const Vec4& p = view->camera.position;
    Matrix44_SetTranslation(world, p.x, p.y, p.z);
    Matrix44 modelView;
    Matrix44_Multiply(world, view->view, modelView);
    ModelRender::DrawModel(m_sky, modelView, world, view->camera, 0);
}
