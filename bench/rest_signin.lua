-- wrk script: repeated successful sign-ins of one account (bench/rest_bench.sh).
wrk.method = "POST"
wrk.headers["Content-Type"] = "application/json"
wrk.body = os.getenv("SIGNIN_BODY")
