/* What a WoW64 Wine needs from an x86-64 Linux kernel to run 32-bit Windows code, tried one by
 * one, each in a child process (a fault ends the child, not this program):
 *
 *   int80   the 32-bit system call gate: Wine 10 asks for the %fs selector of a 32-bit thread
 *           with set_thread_area through `int $0x80` before any 32-bit code runs
 *   cs32    a far call into the kernel's 32-bit user code segment (selector 0x23) and back: every
 *           32-bit instruction of a WoW64 process runs in that segment
 *   ldt     a data segment of the process's own LDT (modify_ldt) loaded into %fs and read
 *           through it: what Wine uses for 32-bit threads where the first check fails
 *
 * Prints one line per check ("ok", or how the child ended) and exits with 0 when int80 and cs32
 * work (a WoW64 Wine can run 32-bit programs here), 1 when not.
 *
 *   cc -O1 -o compat_segments compat_segments.c && ./compat_segments
 */
#define _GNU_SOURCE
#include <asm/ldt.h>
#include <signal.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#if !defined(__x86_64__) || !defined(__linux__)
#error "x86-64 Linux only"
#endif

/* A page below 4 GB: 32-bit code and the segments' bases must lie there. */
#define LOW_PAGE 0x10000000UL

static unsigned char* low_page(void) {
  void* page = mmap((void*)LOW_PAGE, 8192, PROT_READ | PROT_WRITE | PROT_EXEC,
                    MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0);
  return page == MAP_FAILED ? NULL : (unsigned char*)page;
}

/* set_thread_area(2) through the 32-bit gate, with its record on a stack below 4 GB, the way
 * Wine's alloc_fs_sel does it. Returns the entry number the kernel chose, or -1. */
static int check_int80(void) {
  unsigned char* page = low_page();
  if (!page)
    return 2;
  struct user_desc* desc = (struct user_desc*)(page + 4096);
  memset(desc, 0, sizeof(*desc));
  desc->entry_number = (unsigned)-1;
  desc->base_addr = (unsigned)(LOW_PAGE + 4096);
  desc->limit = 0xfff;
  desc->seg_32bit = 1;
  desc->useable = 1;
  long result;
  __asm__ volatile("int $0x80"
                   : "=a"(result)
                   : "a"(243 /* i386 set_thread_area */), "b"(desc)
                   : "memory");
  return result == 0 ? 0 : 1;
}

/* `inc %eax` run in the 32-bit segment 0x23, then a far jump back into the 64-bit segment 0x33,
 * to a stub (also below 4 GB) that drops what the far call pushed and returns to us. */
static int check_cs32(void) {
  unsigned char* page = low_page();
  if (!page)
    return 2;
  static const unsigned char code32[] = {
      0x40,                                   /* inc %eax */
      0xea, 0x10, 0x00, 0x00, 0x10, 0x33, 0x00 /* ljmp $0x33, $LOW_PAGE + 16 */
  };
  static const unsigned char stub64[] = {
      0x48, 0x83, 0xc4, 0x08, /* add $8, %rsp: the far call's 32-bit offset and selector */
      0xc3                    /* ret: to the address pushed before the far call */
  };
  memcpy(page, code32, sizeof(code32));
  memcpy(page + 16, stub64, sizeof(stub64));
  struct {
    uint32_t offset;
    uint16_t selector;
  } __attribute__((packed)) target = {(uint32_t)LOW_PAGE, 0x23};
  int value = 41;
  __asm__ volatile(
      "leaq 1f(%%rip), %%rcx\n\t"
      "pushq %%rcx\n\t"
      "lcall *(%1)\n"  /* (the target by register: %rsp has moved) */
      "1:"
      : "+a"(value)
      : "r"(&target)
      : "rcx", "memory");
  return value == 42 ? 0 : 1;
}

/* A 32-bit data segment in our LDT, loaded into %fs and read through. */
static int check_ldt(void) {
  unsigned char* page = low_page();
  if (!page)
    return 2;
  *(volatile uint32_t*)(page + 4096) = 0x5a5a1234;
  struct user_desc desc;
  memset(&desc, 0, sizeof(desc));
  desc.entry_number = 0;
  desc.base_addr = (unsigned)(LOW_PAGE + 4096);
  desc.limit = 0xfff;
  desc.seg_32bit = 1;
  desc.useable = 1;
  if (syscall(SYS_modify_ldt, 1, &desc, sizeof(desc)) != 0)
    return 1;
  const unsigned short selector = (0 << 3) | 4 | 3; /* LDT entry 0, user privilege */
  uint32_t read;
  __asm__ volatile("mov %1, %%fs\n\tmovl %%fs:0, %0" : "=r"(read) : "r"(selector) : "memory");
  return read == 0x5a5a1234 ? 0 : 1;
}

static int run(const char* name, int (*check)(void)) {
  fflush(stdout);
  pid_t child = fork();
  if (child == 0)
    _exit(check());
  int status = 0;
  if (child < 0 || waitpid(child, &status, 0) != child) {
    printf("%-6s cannot be tried (fork)\n", name);
    return 0;
  }
  if (WIFSIGNALED(status)) {
    printf("%-6s faults (signal %d)\n", name, WTERMSIG(status));
    return 0;
  }
  switch (WEXITSTATUS(status)) {
    case 0:
      printf("%-6s ok\n", name);
      return 1;
    case 2:
      printf("%-6s cannot be tried (no page below 4 GB)\n", name);
      return 0;
    default:
      printf("%-6s refused by the kernel\n", name);
      return 0;
  }
}

int main(void) {
  const int int80 = run("int80", check_int80);
  const int cs32 = run("cs32", check_cs32);
  run("ldt", check_ldt);
  return int80 && cs32 ? 0 : 1;
}
