// Keeps the support library non-empty while it has no doubles of its own.
namespace kvt_test_support_anchor
{
int anchor = 0;
}
