/* The floor for a whole run: what a minimal program spends to read
 * ./Data.txt, parse it and check the path, with no picture. It reads the
 * file whole, checks that it is ASCII, parses node lines into records (an
 * id and the end of its list in one flat neighbour array) and the last path
 * line into an array, enters each id's first record in an open-addressing
 * table, and checks the path as the program does: all path ids resolved
 * first, then step by step, with the table's slots and the records'
 * neighbour lists prefetched kAhead steps ahead. It prints the program's
 * lines but "Graph saved to graph.png". Number errors stop it with status
 * 101 and a short line; the benchmark inputs have none. */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

enum { kAhead = 16 };
typedef struct { uint64_t id, record_plus_one; } Slot;

static uint64_t mix(uint64_t x) {
  x ^= x >> 30; x *= 0xbf58476d1ce4e5b9ULL;
  x ^= x >> 27; x *= 0x94d049bb133111ebULL;
  return x ^ (x >> 31);
}

static void *grab(size_t bytes) {
  void *p = malloc(bytes ? bytes : 1);
  if (!p) { fputs("floor_check: out of memory\n", stderr); exit(101); }
  return p;
}

static uint64_t number(const char *p, const char *end) {
  uint64_t v = 0;
  if (p < end && *p == '+') ++p;
  if (p == end) { fputs("floor_check: empty number\n", stderr); exit(101); }
  for (; p < end; ++p) {
    const unsigned d = (unsigned char)*p - '0';
    if (d > 9 || __builtin_mul_overflow(v, 10u, &v) || __builtin_add_overflow(v, d, &v)) {
      fputs("floor_check: bad number\n", stderr);
      exit(101);
    }
  }
  return v;
}

static size_t decimal(char *out, uint64_t v) {
  char digits[20];
  size_t n = 0;
  do digits[n++] = (char)('0' + v % 10); while ((v /= 10) != 0);
  for (size_t i = 0; i < n; ++i) out[i] = digits[n - 1 - i];
  return n;
}

static const char *find(const char *p, const char *end, char c) {
  const char *at = p < end ? memchr(p, c, (size_t)(end - p)) : NULL;
  return at ? at : end;
}

int main(void) {
  FILE *in = fopen("./Data.txt", "rb");
  if (!in) { fputs("floor_check: no ./Data.txt\n", stderr); return 101; }
  fseek(in, 0, SEEK_END);
  const size_t size = (size_t)ftell(in);
  fseek(in, 0, SEEK_SET);
  char *text = grab(size);
  if (fread(text, 1, size, in) != size) { fputs("floor_check: read failed\n", stderr); return 101; }
  fclose(in);
  size_t colons = 0, commas = 0;
  for (size_t i = 0; i < size; ++i) {
    if (text[i] & 0x80) { fputs("floor_check: not ASCII\n", stderr); return 101; }
    colons += text[i] == ':';
    commas += text[i] == ',';
  }
  uint64_t *ids = grab(colons * 8), *ends = grab(colons * 8), *neighbours = grab((commas + colons) * 8);
  uint64_t *path = NULL;
  size_t records = 0, listed = 0, steps = 0;
  const char *const end = text + size;
  for (const char *line = text; line < end;) {
    const char *const line_end = find(line, end, '\n');
    const char *const colon = find(line, line_end, ':');
    if (colon != line_end) {
      const char *const second = find(colon + 1, line_end, ':');
      for (const char *p = colon + 1;;) {
        const char *const q = find(p, second, ',');
        neighbours[listed++] = number(p, q);
        if (q == second) break;
        p = q + 1;
      }
      ids[records] = number(line, colon);
      ends[records++] = listed;
    } else if (find(line, line_end, ',') != line_end) {
      size_t n = 1;
      for (const char *p = line; p < line_end; ++p) n += *p == ',';
      free(path);
      path = grab(n * 8);
      steps = 0;
      for (const char *p = line;;) {
        const char *const q = find(p, line_end, ',');
        path[steps++] = number(p, q);
        if (q == line_end) break;
        p = q + 1;
      }
    }
    line = line_end + 1;
  }
  free(text);
  if (steps == 0) { fputs("floor_check: no path line\n", stderr); return 101; }

  int cycle = path[steps - 1] == path[0];
  const char *message = NULL;
  if (cycle && steps > 1) {
    size_t capacity = 16;
    while (capacity < records * 2) capacity *= 2;
    Slot *slots = calloc(capacity, sizeof *slots);
    const size_t mask = capacity - 1;
    for (size_t r = 0; r < records; ++r) {
      if (r + kAhead < records) __builtin_prefetch(&slots[mix(ids[r + kAhead]) & mask], 1);
      size_t at = mix(ids[r]) & mask;
      while (slots[at].record_plus_one && slots[at].id != ids[r]) at = (at + 1) & mask;
      if (!slots[at].record_plus_one) slots[at] = (Slot){ids[r], r + 1};
    }
    uint64_t *found = grab(steps * 8); /* record + 1 of each path id, 0 for none */
    for (size_t i = 0; i < steps; ++i) {
      if (i + kAhead < steps) __builtin_prefetch(&slots[mix(path[i + kAhead]) & mask]);
      size_t at = mix(path[i]) & mask;
      while (slots[at].record_plus_one && slots[at].id != path[i]) at = (at + 1) & mask;
      found[i] = slots[at].record_plus_one;
    }
    unsigned char *visited = calloc(records + 1, 1);
    for (size_t i = 0; i + 1 < steps && cycle; ++i) {
      if (i + kAhead + 1 < steps && found[i + kAhead]) {
        const size_t ahead = found[i + kAhead] - 1;
        __builtin_prefetch(&visited[ahead + 1]);
        __builtin_prefetch(&neighbours[ahead ? ends[ahead - 1] : 0]);
      }
      const size_t r = found[i];
      if (!r) { cycle = 0; message = "There is no node with id that is found in path"; break; }
      if (visited[r]) { cycle = 0; message = "Point was used more then 1 time"; break; }
      int is_listed = 0;
      for (size_t k = r > 1 ? ends[r - 2] : 0; k < ends[r - 1] && !is_listed; ++k)
        is_listed = neighbours[k] == path[i + 1];
      if (!is_listed) { cycle = 0; message = "path list is not a complete / viable line to make a cicle"; }
      visited[r] = 1;
    }
  }
  char *out = grab(steps * 22 + 64);
  size_t n = (size_t)sprintf(out, "Starting...\n%s%sLoop (", message ? message : "", message ? "\n" : "");
  for (size_t i = 0; i < steps; ++i) {
    if (i) { out[n++] = ','; out[n++] = ' '; }
    n += decimal(out + n, path[i]);
  }
  n += (size_t)sprintf(out + n, ") is %s\nJob done...\n", cycle ? "a cycle" : "not a cycle");
  fwrite(out, 1, n, stdout);
  return 0;
}
