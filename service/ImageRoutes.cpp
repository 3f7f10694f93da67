#include "Server.h"
namespace lumenframe::standin {
void StandinServer::addImageRoutes() {}
}
