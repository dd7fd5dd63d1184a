// The pictures themselves are compiled in by qt_add_resources; this file only
// gives the library a body.
namespace nuvari_resources_detail {
int anchor = 0;
}
