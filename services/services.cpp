// The stand-ins for the outside services are built into this library; each lives in its own folder.
namespace services {
// Keeps the library non-empty before any service is built.
int LibraryVersion() { return 1; }
}  // namespace services
