// Support library anchor: keeps it non-empty whatever doubles it has.
namespace kvt_test_support_anchor
{
[[maybe_unused]] int anchor = 0;
}
