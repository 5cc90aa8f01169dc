// The least components: each renderer that is not built yet stands in its slot as one plain
// RenderComponent (Init keeps the heap, the rest do nothing), so every pass, Enable command and
// profile block works over all 28 ids. Each renderer's work replaces its own object here.
#pragma once

class RenderComponent;

// The least component of a slot; null for a slot that has a real component or none.
RenderComponent* LeastRenderComponent(int id);
