// Placeholder until the folder has tests of its own; delete when it does.
namespace
{
[[maybe_unused]] int placeholder = 0;
}
