// Runs a program whose every read of standard input fails with EILSEQ, an
// error with a long reason:
//   eilseq PROGRAM [ARG...]
// A spawned child cannot be changed between fork and exec, so this wrapper
// is spawned instead: it installs a seccomp filter, which the program keeps
// across exec, that makes read and readv on descriptor 0 fail, and execs
// the program.  Other descriptors are left alone, so a launcher in front of
// the program can still read its own files.  Exits 125 where the system
// cannot install the filter.

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <vector>

namespace {

const unsigned any = 0;	// on a machine of one system call ABI: any arch

struct Call {
	unsigned arch;
	unsigned nr;
};

const Call calls[] = {
#if defined(__x86_64__)
	// A 32-bit x86 program (the i386 builds) runs under the same filter,
	// and calls by the numbers of its own ABI.
	{AUDIT_ARCH_X86_64, __NR_read}, {AUDIT_ARCH_X86_64, __NR_readv},
	{AUDIT_ARCH_I386, 3}, {AUDIT_ARCH_I386, 145},
#else
	{any, __NR_read}, {any, __NR_readv},
#endif
};

// The low 32 bits of the first argument, the descriptor.
constexpr unsigned fd_at = offsetof(seccomp_data, args) +
			   (__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__ ? 0 : 4);

} // namespace

int main(int argc, char **argv)
{
	if (argc < 2) {
		std::fprintf(stderr, "usage: eilseq PROGRAM [ARG...]\n");
		return 2;
	}
	std::vector<sock_filter> f;
	for (const Call &c : calls) {
		// Each call's test falls through to the next one's when it does
		// not match.
		if (c.arch != any) {
			f.push_back(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)));
			f.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, c.arch, 0, 5));
		}
		f.push_back(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)));
		f.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, c.nr, 0, 3));
		f.push_back(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, fd_at));
		f.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, 0, 0, 1));
		f.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (EILSEQ & SECCOMP_RET_DATA)));
	}
	f.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
	const sock_fprog prog = {static_cast<unsigned short>(f.size()), f.data()};
	// Without privileges a filter may only be installed once the process
	// and what it execs can gain none.
	if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 ||
	    prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &prog) != 0) {
		std::fprintf(stderr, "eilseq: no seccomp filter: %s\n", std::strerror(errno));
		return 125;
	}
	execvp(argv[1], argv + 1);
	std::fprintf(stderr, "eilseq: %s: %s\n", argv[1], std::strerror(errno));
	return 127;
}
