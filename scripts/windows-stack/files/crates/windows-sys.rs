// windows-sys 0.59 is an empty stub in Debian's vendored crates; in librsvg's library only gio-sys uses it, for
// these WinSock constants (values from winsock2.h).
#![no_std]
#![allow(non_snake_case, non_camel_case_types)]
pub mod Win32 {
    pub mod Networking {
        pub mod WinSock {
            pub type ADDRESS_FAMILY = u16;
            pub const AF_UNSPEC: ADDRESS_FAMILY = 0;
            pub const AF_UNIX: ADDRESS_FAMILY = 1;
            pub const AF_INET: ADDRESS_FAMILY = 2;
            pub const AF_INET6: ADDRESS_FAMILY = 23;
            pub type SEND_RECV_FLAGS = i32;
            pub const MSG_OOB: SEND_RECV_FLAGS = 1;
            pub const MSG_PEEK: SEND_RECV_FLAGS = 2;
            pub const MSG_DONTROUTE: SEND_RECV_FLAGS = 4;
        }
    }
}
