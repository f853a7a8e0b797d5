// zul_client: the access-gateway client. Initialise once, log in to gateways, log out, finish.
//
// Results: ZUL_Init 0 on success, a non-zero code otherwise. ZUL_Login a login handle > 0 on
// success, a non-positive code otherwise (ZUL_ERR_NOT_INITED before ZUL_Init, ZUL_ERR_BAD_PARAM
// for a null record). ZUL_Logout and ZUL_Fini 0, or ZUL_ERR_BAD_HANDLE / ZUL_ERR_NOT_INITED.
// ZUL_Fini closes every session still open.
//
// Thread-safety: every function may be called from any thread.
#pragma once

#ifndef ZULAPI
#define ZULAPI  // stdcall on the original platform; nothing here
#endif

constexpr int ZUL_ERR_NOT_INITED = -2;
constexpr int ZUL_ERR_BAD_PARAM = -3;
constexpr int ZUL_ERR_BAD_HANDLE = -4;

// The login record handed through to ZUL_Login. Texts are terminated; the password is a
// secret: the library never logs or copies it anywhere else.
struct ZUL_LOGIN_INFO {
    char szAddress[64];   // gateway host name or IP address
    int nPort;            // gateway port
    char szUserName[64];  // account
    char szPassword[64];  // secret
};

extern "C" {
int ZULAPI ZUL_Init();
int ZULAPI ZUL_Fini();
int ZULAPI ZUL_Login(void* login_info, int reserved);
int ZULAPI ZUL_Logout(int handle);
}
