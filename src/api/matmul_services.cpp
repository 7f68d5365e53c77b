#include "api/matmul_services.h"

namespace zqblaslt {

MatmulServices& matmul_services()
{
    static MatmulServices services;
    return services;
}

}  // namespace zqblaslt
