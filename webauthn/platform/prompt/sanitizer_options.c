/* Sanitizer builds only: the toolkit keeps caches for the life of the
   process and never frees them; leak reports of the prompt would be theirs. */
const char *__asan_default_options(void);

const char *__asan_default_options(void)
{
    return "detect_leaks=0";
}
