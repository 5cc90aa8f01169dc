// Placeholder until the folder has sources of its own; delete when it does.
namespace
{
[[maybe_unused]] int placeholder = 0;
}
