// Placeholder so the library has a source until the engine lands.
namespace korvane::traversal {}
