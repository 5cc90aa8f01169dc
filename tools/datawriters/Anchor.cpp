// The writers library's anchor: keeps the library non-empty whatever writers it has.
namespace kvt_datawriters_anchor
{
[[maybe_unused]] int anchor = 0;
}
