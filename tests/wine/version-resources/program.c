/* Nothing but the resources around it. */
int main(void)
{
    return 0;
}
